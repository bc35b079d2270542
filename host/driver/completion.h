// SPDX-License-Identifier: MIT
// The runtime's completion callback. The driver calls it from inside
// DataCom, on the exchange thread, so it only notes what it was told.
#ifndef FXHOST_COMPLETION_H
#define FXHOST_COMPLETION_H

#include <QVector>

namespace fxhost {

struct Completion {
    int hostTag;
    int hostCode;
    int hostId;
    int status;  // FX3U_STATUS_FINISHED or FX3U_STATUS_GIVEN_UP
};

// Of the type CallBackFunc.
void NoteCompletion(int hostTag, int hostCode, int hostId, int status);
// The completions noted since the last call, oldest first.
QVector<Completion> TakeCompletions();

}  // namespace fxhost

#endif

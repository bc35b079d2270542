// SPDX-License-Identifier: MIT
// Write commands as they come from the broker:
// {"id":"a1","device":"D100","value":1234}. The id is the sender's, a string
// or a number, and names the command for its answer and for a repeat.
#ifndef FXHOST_COMMANDS_H
#define FXHOST_COMMANDS_H

#include "host/input/devicetext.h"

#include <QByteArray>
#include <QJsonValue>

namespace fxhost {

// Larger payloads are refused unread: no command is near this long.
constexpr int kMaxCommandBytes = 4096;

struct WriteCommand {
    QJsonValue id;  // null when the payload gave none that could be read
    QString idKey;  // the id as compact JSON, to know a repeat by
    QString deviceText;
    QJsonValue value;
    WriteText write;
};

// False with why; `command` keeps what could be read of it (its id above
// all), so that the refusal reaches its sender.
bool ParseCommand(const QByteArray &payload, WriteCommand *command, QString *error);

}  // namespace fxhost

#endif

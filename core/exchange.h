// SPDX-License-Identifier: MIT
// The exchange loop's internal operations: checking a reply against the
// request in flight, the result codes, and moving on in the variable lists.
#ifndef FX_CORE_EXCHANGE_H
#define FX_CORE_EXCHANGE_H

#include "core/givenup.h"
#include "fx3u_driver.h"
#include "vars/varlist.h"

#include <QByteArray>

class Mitsubishi_FX3U_FX3G;

namespace fx {

enum class ListKind : int32_t;

// Result codes of DataCom. The give-up codes carry the variable's hostCode.
enum ResultCode : int {
    kRetry = FX3U_RESULT_RETRY,
    kGoodReply = FX3U_RESULT_GOOD,
    kBadReply = FX3U_RESULT_BAD_REPLY,
    kNoReply = FX3U_RESULT_NO_REPLY,
    kWrongLength = FX3U_RESULT_WRONG_LENGTH,
};

// A give-up base plus hostCode, or the base alone when hostCode is not 0..11.
int GiveUpCode(int base, int hostCode);

// Classifies the reply against the head of frameList and decodes a good data
// reply into the image. 1, or the give-up code of the failure kind.
int CheckReply(Mitsubishi_FX3U_FX3G &driver, const QByteArray &reply, int length);

// The status a completion callback reports.
enum class CallbackStatus : int { Finished = FX3U_STATUS_FINISHED, GivenUp = FX3U_STATUS_GIVEN_UP };

// A completion callback decided under listMutex and made after it is released,
// so that the host may queue its next write from inside the callback.
struct PendingCallback {
    CallBackFunc fn = nullptr;
    int hostCode = 0;
    int hostId = 0;
    int status = 0;
};

// The callback due for the head of a write or one-shot list: none while a
// later entry belongs to the same host variable (a head given up then marks
// the variable in `parts`), or when none is registered. A marked variable is
// reported given up, whatever the status of its last record.
PendingCallback Notify(CallBackFunc fn, const VarList &list, GivenUpParts &parts,
                       CallbackStatus status);

// Moves on in the list of `kind` after its head's exchange ended: a cyclic
// read goes to the end of readVarList, a write or one-shot record is removed.
// Runs under listMutex; returns the callback to make once it is released.
PendingCallback AdvanceList(Mitsubishi_FX3U_FX3G &driver, ListKind kind, CallbackStatus status);

// Makes the callback; call without listMutex held.
void RunCallback(const Mitsubishi_FX3U_FX3G &driver, const PendingCallback &call);

}  // namespace fx

#endif

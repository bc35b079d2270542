// SPDX-License-Identifier: MIT
// What the exchange loop hands out: each step's outcome, what became of each
// variable's reads, and the figures of the run. Plain values, so that the
// views show them without knowing the loop.
#ifndef FXHOST_RESULTS_H
#define FXHOST_RESULTS_H

#include "fx3u_driver.h"
#include "host/exchange/linestats.h"

#include <QByteArray>
#include <QString>

namespace fxhost {

struct ExchangeStats {
    qint64 requests = 0;  // frames sent
    qint64 replies = 0;  // good replies
    qint64 retries = 0;  // failed replies sent again
    qint64 giveUps = 0;  // requests given up
    qint64 passes = 0;  // full passes over the read list
    qint64 lastPassUs = 0;  // the last pass: its blocks' exchanges, first to last
    qint64 faults[kReplyFaultKinds] = {};  // failed replies, by ReplyFault
    Turnarounds turnarounds;  // request sent to reply complete
    qint64 probes = 0;  // probes sent to bring the line back in step
    qint64 tooEarly = 0;  // answers read before their request could be heard
    int answerMs = 0;  // the answer time in effect
    int latencyTimerMs = -1;  // the USB adapter's latency timer; -1 where none is known
    bool inStep = true;  // nothing sent is outstanding
    qint64 outOfStepSinceUs = 0;  // when inStep last turned false
    bool failing = false;  // the last exchange's reply failed: tried again or given up
    // The last time the controller answered later than the answer time:
    // what it said; empty while it never did.
    QString lateNote;
};

// The exchange a request belongs to, as its first frame named it.
struct ExchangeItem {
    QString area;
    int start = 0;
    int count = 0;
    int opKind = 0;
    int hostId = 0;
};

struct StepResult {
    enum Kind { Idle, Exchanged, LineFailed } kind = Idle;
    int code = 0;  // DataCom's result
    bool finished = false;  // the exchange is over, answered or given up
    ExchangeItem item;
    // The item as this frame names it: the second frame of a split read
    // starts later than its exchange.
    ExchangeItem frameItem;
    QByteArray request;  // the bytes the driver handed out for it
    QString error;  // LineFailed
    qint64 atUs = 0;  // the step was over then, on the loop's clock
    // News of the line for stderr: the answer time rose.
    QString news;
    // The line's device went away and was opened again at this rate, during
    // the step; 0 when it was not.
    int reopenedBaud = 0;
};

// Nothing to send: the loop waits this long before it asks again.
constexpr qint64 kIdleUs = 10000;

// The read list rotates, so as many turns as it has blocks read every block
// once. A turn is a finished read, or a step the driver sends nothing for:
// there may be many of those in a row.
inline bool IsReadTurn(const StepResult &r)
{
    return r.kind == StepResult::Idle || (r.finished && r.item.opKind == FX3U_OP_READ);
}

// NotCurrent is no read state: the rule of host/exchange/current.h lays it
// over the others for the live views.
enum class VarState { Pending, Ok, GivenUp, NotReadable, NotCurrent };

// fxhost's link to the controller as the live views tell it.
enum class LinkState { Connected, Retrying, Lost };

}  // namespace fxhost

#endif

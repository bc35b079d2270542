// SPDX-License-Identifier: MIT
// Whether what fxhost shows of a variable is still current: one rule, taken
// on the exchange thread into every live snapshot, so that the table, the
// plain lines, JSON, CSV and the web view all say the same.
#ifndef FXHOST_CURRENT_H
#define FXHOST_CURRENT_H

#include "host/exchange/results.h"

namespace fxhost {

// What the rule looks at, all on the exchange loop's clock.
struct LinkFacts {
    qint64 nowUs = 0;
    qint64 readsBeganUs = 0;  // the read list began to turn
    qint64 timeoutUs = 0;  // the reply time-out of a read of the list
    qint64 passes = 0;
    qint64 lastPassUs = 0;
    bool inStep = true;
    qint64 outOfStepSinceUs = 0;
    bool failing = false;  // the last reply failed
    bool lineFailed = false;
};

LinkFacts FactsOf(const ExchangeStats &stats, qint64 nowUs, qint64 readsBeganUs, qint64 timeoutUs,
                  bool lineFailed);

// Lost once the line failed or has been out of step for longer than the
// time-out; retrying while it is out of step or the last reply failed.
LinkState LinkOf(const LinkFacts &f);

// The longest a variable may go without a good read and still be current:
// two passes and the time-out. Until a pass is timed, a pass is taken to be
// at least as long as the reads have turned.
qint64 CurrentBoundUs(const LinkFacts &f);

// readUs is the variable's last good read, -1 when it had none: its age then
// counts from when the reads began. Nothing is current while the link is lost.
bool IsCurrent(qint64 readUs, const LinkFacts &f);

// What a live view shows: NotCurrent over any read state but NotReadable,
// which no read would change.
VarState ShownState(VarState read, qint64 readUs, const LinkFacts &f);

}  // namespace fxhost

#endif

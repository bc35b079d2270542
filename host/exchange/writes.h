// SPDX-License-Identifier: MIT
// Writes as the runtime hands them to the driver: SetRegisterData with the
// value in the driver's value-byte format, the outcome from the callback.
#ifndef FXHOST_WRITES_H
#define FXHOST_WRITES_H

#include "host/driver/driverlib.h"
#include "host/input/devicetext.h"

#include <QByteArray>

namespace fxhost {

struct WriteJob {
    WriteText write;
    int number = 0;  // address number
};

enum class WriteOutcome {
    Finished,  // callback status 1
    GivenUp,  // callback status 2
    NotSent,  // the driver built no request for it
    Refused,  // SetRegisterData queued nothing
    Interrupted,  // the program was asked to stop while it was out
    LineFailed,
    NotTried,  // the run ended before it
};
constexpr int kWriteOutcomes = int(WriteOutcome::NotTried) + 1;

// Hands the write to the driver as a runtime does (SetRegisterData), after
// taking away the completions of earlier writes: they are none of this
// one's. False when the driver queued nothing (it takes no write there).
bool QueueWrite(const DriverApi &api, const WriteJob &job);
// What a write's callback status comes to: finished, or given up (unknown).
WriteOutcome OutcomeOfStatus(int status);

// One byte per bit, two per word, four per counter; low byte first.
QByteArray ValueBytesOf(Shape shape, qint64 value);
// SetRegisterData's count: one bit or word, two 16-bit words per counter.
int ValueCountOf(Shape shape);

// Whether the driver takes no write to the device's area (its inputs X are
// the controller's to set), known before anything is sent.
bool RefusedByDriver(const DeviceText &device);

// "write D100=1234: status 1 (finished)"
QString WriteReport(const WriteJob &job, WriteOutcome outcome);
// "refused: the driver takes no write to this area", ...
QString OutcomeText(WriteOutcome outcome);
// "finished", "given-up", "not-sent", ...
QString OutcomeName(WriteOutcome outcome);
// The callback's status (1 finished, 2 given up), 0 when there was none.
int OutcomeStatus(WriteOutcome outcome);

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
// When the simulated controller answers: at the END of its scan in RUN,
// about a millisecond after the request in STOP.
#ifndef FXSIM_SCANCYCLE_H
#define FXSIM_SCANCYCLE_H

#include <cstdint>

namespace fxsim {

// When the controller answers. A controller in RUN serves its programming
// port in the END processing of each scan, so a request waits for the next
// END; in STOP it answers after about a millisecond.
struct ControllerTiming {
    int scanMs = 0;  // 0: answer as soon as the request is in
    int turnaroundUs = 0;  // fixed extra delay of every answer
    bool stopMode = false;
};

// The scan runs continuously from a phase drawn from the seed: ENDs lie at
// phase + k * scan. Returns the first END at or after takenUs, plus the
// turnaround (STOP: takenUs + 1 ms + the turnaround).
class ScanCycle {
public:
    ScanCycle(const ControllerTiming &timing, uint32_t seed);
    int64_t AnswerAtUs(int64_t takenUs) const;
    // The number of the scan at whose END a request taken at takenUs is
    // answered: the END at the phase closes scan 1. 0 when no scan runs
    // (STOP, or no scan time).
    uint64_t ScanOfAnswer(int64_t takenUs) const;
    int64_t PhaseUs() const { return phaseUs_; }

private:
    ControllerTiming timing_;
    int64_t phaseUs_;
};

}  // namespace fxsim

#endif

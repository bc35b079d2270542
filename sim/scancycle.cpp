// SPDX-License-Identifier: MIT
#include "sim/scancycle.h"

#include <random>

namespace fxsim {
namespace {

constexpr int64_t kStopAnswerUs = 1000;

// Division that rounds towards minus infinity, for times before the phase.
int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

}  // namespace

ScanCycle::ScanCycle(const ControllerTiming &timing, uint32_t seed) : timing_(timing), phaseUs_(0)
{
    const int64_t scanUs = int64_t(timing.scanMs) * 1000;
    // Its own generator: the phase does not shift the fault draws of a seed.
    if (scanUs > 0)
        phaseUs_ = int64_t(std::mt19937(seed)() % uint64_t(scanUs));
}

int64_t ScanCycle::AnswerAtUs(int64_t takenUs) const
{
    if (timing_.stopMode)
        return takenUs + kStopAnswerUs + timing_.turnaroundUs;
    const int64_t scanUs = int64_t(timing_.scanMs) * 1000;
    if (scanUs <= 0)
        return takenUs + timing_.turnaroundUs;
    const int64_t scans = -FloorDiv(phaseUs_ - takenUs, scanUs);  // rounded up
    return phaseUs_ + scans * scanUs + timing_.turnaroundUs;
}

uint64_t ScanCycle::ScanOfAnswer(int64_t takenUs) const
{
    const int64_t scanUs = int64_t(timing_.scanMs) * 1000;
    if (timing_.stopMode || scanUs <= 0)
        return 0;
    const int64_t ends = -FloorDiv(phaseUs_ - takenUs, scanUs);  // as AnswerAtUs counts them
    return ends < 0 ? 1 : uint64_t(ends) + 1;
}

}  // namespace fxsim

// SPDX-License-Identifier: MIT
// --live: memory that changes on its own, as a running program's would.
#ifndef FXSIM_LIVE_H
#define FXSIM_LIVE_H

#include "sim/memory.h"

#include <cstdint>

namespace fxsim {

// Live mode: values that move so that a demo shows change. One tick every
// kLiveTickMs: D0 and 32CV200 (number 0) count up by one, CV0 counts up on
// every tenth tick, Y0 changes on every fifth (tick % 5 == 0). Counting goes
// on from the value there, so a host's write sticks.
constexpr int kLiveTickMs = 100;
void LiveTick(Memory &memory, uint64_t tick);

}  // namespace fxsim

#endif

// SPDX-License-Identifier: MIT
#include "sim/live.h"

#include "sim/memory.h"

namespace fxsim {
namespace {

// Counts on from whatever value is there, so that a host's write sticks.
void CountUp(Memory &memory, const char *area, int number)
{
    memory.Set(area, number, memory.Get(area, number).value_or(0) + 1);
}

}  // namespace

void LiveTick(Memory &memory, uint64_t tick)
{
    CountUp(memory, "D", 0);
    CountUp(memory, "32CV", 0);
    if (tick % 10 == 0)
        CountUp(memory, "CV", 0);
    if (tick % 5 == 0)
        memory.Set("Y", 0, memory.Get("Y", 0).value_or(0) ^ 1u);
}

}  // namespace fxsim

// SPDX-License-Identifier: MIT
#include "host/line/clock.h"

#include <chrono>
#include <thread>

namespace fxhost {

qint64 SteadyClock::NowUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::SleepUs(qint64 us)
{
    if (us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

}  // namespace fxhost

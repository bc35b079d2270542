// SPDX-License-Identifier: MIT
// A clock that moves only when the code under test sleeps: exchange timing
// is tested exactly, without waiting.
#ifndef FX_TESTS_FAKE_CLOCK_H
#define FX_TESTS_FAKE_CLOCK_H

#include "host/line/clock.h"

namespace fxtest {

class FakeClock final : public fxhost::Clock {
public:
    qint64 NowUs() const override { return now; }
    void SleepUs(qint64 us) override { now += us; }
    qint64 now = 1000000;
};

}  // namespace fxtest

#endif

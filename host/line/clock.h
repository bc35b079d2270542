// SPDX-License-Identifier: MIT
// Time as the exchange loop sees it, so that tests can run it on a clock of
// their own instead of waiting.
#ifndef FXHOST_CLOCK_H
#define FXHOST_CLOCK_H

#include <QtGlobal>

namespace fxhost {

class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 NowUs() const = 0;  // monotonic
    virtual void SleepUs(qint64 us) = 0;
};

class SteadyClock final : public Clock {
public:
    qint64 NowUs() const override;
    void SleepUs(qint64 us) override;
};

}  // namespace fxhost

#endif

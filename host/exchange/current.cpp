// SPDX-License-Identifier: MIT
#include "host/exchange/current.h"

namespace fxhost {

// Judges whether a value read earlier may still be shown as current. FactsOf gathers the link's
// state, LinkOf grades it, CurrentBoundUs sets the age allowed, and ShownState puts NotCurrent
// over what IsCurrent rejects.
LinkFacts FactsOf(const ExchangeStats &stats, qint64 nowUs, qint64 readsBeganUs, qint64 timeoutUs,
                  bool lineFailed)
{
    LinkFacts f;
    f.nowUs = nowUs;
    f.readsBeganUs = readsBeganUs;
    f.timeoutUs = timeoutUs;
    f.passes = stats.passes;
    f.lastPassUs = stats.lastPassUs;
    f.inStep = stats.inStep;
    f.outOfStepSinceUs = stats.outOfStepSinceUs;
    f.failing = stats.failing;
    f.lineFailed = lineFailed;
    return f;
}

LinkState LinkOf(const LinkFacts &f)
{
    if (f.lineFailed || (!f.inStep && f.nowUs - f.outOfStepSinceUs > f.timeoutUs))
        return LinkState::Lost;
    return !f.inStep || f.failing ? LinkState::Retrying : LinkState::Connected;
}

qint64 CurrentBoundUs(const LinkFacts &f)
{
    // With a last pass of 300 ms and a time-out of 200 ms, the bound is 800 ms.
    const qint64 passUs = f.passes > 0 ? f.lastPassUs : f.nowUs - f.readsBeganUs;
    return 2 * qMax<qint64>(passUs, 0) + f.timeoutUs;
}

bool IsCurrent(qint64 readUs, const LinkFacts &f)
{
    if (LinkOf(f) == LinkState::Lost)
        return false;
    // Until a pass is timed, the bound grows twice as fast as this age, so a variable not yet read
    // does not expire by age.
    const qint64 sinceUs = readUs >= 0 ? readUs : f.readsBeganUs;
    return f.nowUs - sinceUs <= CurrentBoundUs(f);
}

VarState ShownState(VarState read, qint64 readUs, const LinkFacts &f)
{
    if (read == VarState::NotReadable || IsCurrent(readUs, f))
        return read;
    return VarState::NotCurrent;
}

}  // namespace fxhost

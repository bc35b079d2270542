// SPDX-License-Identifier: MIT
// When what fxhost shows of a variable is no longer current: the rule on a
// clock of the test's own, laid over the read states it is taken from.
#include "host/exchange/current.h"
#include "host/exchange/readstates.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace fxhost;
using fxtest::FakeClock;

namespace {

constexpr qint64 kMs = 1000;
// Ten passes of 50 ms timed and a read time-out of 233 ms: 333 ms in all.
constexpr qint64 kPassUs = 50 * kMs;
constexpr qint64 kTimeoutUs = 233 * kMs;
constexpr qint64 kBoundUs = 2 * kPassUs + kTimeoutUs;

Variable Var(const char *area, int number, int count)
{
    Variable v;
    v.device.area = QLatin1String(area);
    v.device.shape = FindAreaShape(v.device.area)->shape;
    v.device.address = QString::number(number);
    v.device.count = count;
    v.number = number;
    return v;
}

// A read of `words` registers from D`start`, as the loop hands its step over
// at the clock's time.
StepResult ReadOfD(const FakeClock &clock, int start, int words, int code)
{
    StepResult r;
    r.kind = StepResult::Exchanged;
    r.item.area = QStringLiteral("D");
    r.item.start = start;
    r.item.count = words;
    r.item.opKind = FX3U_OP_READ;
    r.frameItem = r.item;
    r.request = QByteArray("\x02"
                           "E000000")
                + QByteArray::number(2 * words, 16).rightJustified(2, '0').toUpper()
                + QByteArray("\x03"
                             "00");
    r.code = code;
    r.finished = true;
    r.atUs = clock.NowUs();
    return r;
}

enum class Reads {
    None,  // no reply came yet
    Answered,  // D0:4 was answered
    ThenGivenUp,  // answered, and its next read given up at once
};

struct Case {
    const char *what;
    Reads reads;
    qint64 waitUs;  // after the last read, or after the reads began when none
    qint64 passes;  // timed so far, each kPassUs
    qint64 outOfStepUs;  // -1: in step; else out of step for this long
    bool failing;
    bool lineFailed;
    VarState shown;
    LinkState link;
    const char *variable = "D0:4";
};

const Case kCases[] = {
    {"a fresh read", Reads::Answered, 10 * kMs, 10, -1, false, false, VarState::Ok,
     LinkState::Connected},
    {"just under the bound", Reads::Answered, kBoundUs, 10, -1, false, false, VarState::Ok,
     LinkState::Connected},
    {"just over the bound", Reads::Answered, kBoundUs + 1, 10, -1, false, false,
     VarState::NotCurrent, LinkState::Connected},
    // Until a pass is timed, a pass is as long as the reads have turned.
    {"never read before a pass was timed", Reads::None, 10000 * kMs, 0, -1, false, false,
     VarState::Pending, LinkState::Connected},
    {"never read, just under the bound from the start", Reads::None, kBoundUs, 10, -1, false, false,
     VarState::Pending, LinkState::Connected},
    {"never read, just over the bound from the start", Reads::None, kBoundUs + 1, 10, -1, false,
     false, VarState::NotCurrent, LinkState::Connected},
    {"given up within the bound", Reads::ThenGivenUp, kBoundUs, 10, -1, true, false,
     VarState::GivenUp, LinkState::Retrying},
    {"given up past the bound", Reads::ThenGivenUp, kBoundUs + 1, 10, -1, true, false,
     VarState::NotCurrent, LinkState::Retrying},
    {"a reply failed, the line in step", Reads::Answered, 10 * kMs, 10, -1, true, false,
     VarState::Ok, LinkState::Retrying},
    {"out of step for the time-out", Reads::Answered, 10 * kMs, 10, kTimeoutUs, true, false,
     VarState::Ok, LinkState::Retrying},
    {"out of step for longer: the link is lost", Reads::Answered, 10 * kMs, 10, kTimeoutUs + 1,
     true, false, VarState::NotCurrent, LinkState::Lost},
    {"lost before anything was read", Reads::None, 10 * kMs, 0, kTimeoutUs + 1, true, false,
     VarState::NotCurrent, LinkState::Lost},
    {"the line failed", Reads::Answered, 10 * kMs, 10, -1, false, true, VarState::NotCurrent,
     LinkState::Lost},
    // No read would make it readable: that stays said.
    {"not readable, the link lost", Reads::Answered, 10 * kMs, 10, kTimeoutUs + 1, true, false,
     VarState::NotReadable, LinkState::Lost, "D100"},
};

}  // namespace

TEST(LiveCurrentRule, AVariableIsNotCurrentPastTwoPassesAndTheTimeOutOrWhileTheLinkIsLost)
{
    for (const Case &c : kCases) {
        FakeClock clock;
        ReadStates states;
        states.Reset(1);
        const qint64 beganUs = clock.NowUs();
        if (c.reads != Reads::None) {
            clock.SleepUs(20 * kMs);
            states.Note(ReadOfD(clock, 0, 4, FX3U_RESULT_GOOD));
        }
        if (c.reads == Reads::ThenGivenUp)
            states.Note(ReadOfD(clock, 0, 4, FX3U_RESULT_BAD_REPLY));
        const Variable v = c.variable == QLatin1String("D100") ? Var("D", 100, 1) : Var("D", 0, 4);
        const qint64 readUs = states.LastGoodUs(v);
        EXPECT_EQ(readUs, c.reads == Reads::None || c.variable == QLatin1String("D100")
                              ? -1
                              : beganUs + 20 * kMs)
            << c.what;
        clock.SleepUs(c.waitUs);

        ExchangeStats stats;
        stats.passes = c.passes;
        stats.lastPassUs = c.passes > 0 ? kPassUs : 0;
        stats.failing = c.failing;
        stats.inStep = c.outOfStepUs < 0;
        stats.outOfStepSinceUs = c.outOfStepUs < 0 ? 0 : clock.NowUs() - c.outOfStepUs;
        const LinkFacts facts = FactsOf(stats, clock.NowUs(), beganUs, kTimeoutUs, c.lineFailed);
        EXPECT_EQ(int(ShownState(states.StateOf(v), readUs, facts)), int(c.shown)) << c.what;
        EXPECT_EQ(int(LinkOf(facts)), int(c.link)) << c.what;
    }
}

// The values shown are as old as the oldest of their elements' last good
// replies; a failed read makes nothing fresher, a new read list forgets all.
TEST(LiveCurrentRule, AVariablesLastGoodReadIsItsOldestElements)
{
    FakeClock clock;
    ReadStates states;
    states.Reset(2);
    const Variable v = Var("D", 0, 4);
    EXPECT_EQ(states.LastGoodUs(v), -1);
    states.Note(ReadOfD(clock, 0, 2, FX3U_RESULT_GOOD));
    const qint64 first = clock.NowUs();
    EXPECT_EQ(states.LastGoodUs(v), -1) << "D2 and D3 were never read";
    EXPECT_EQ(states.LastGoodUs(Var("D", 1, 1)), first);
    clock.SleepUs(30 * kMs);
    states.Note(ReadOfD(clock, 2, 2, FX3U_RESULT_GOOD));
    const qint64 second = clock.NowUs();
    EXPECT_EQ(states.LastGoodUs(v), first);
    clock.SleepUs(30 * kMs);
    states.Note(ReadOfD(clock, 0, 2, FX3U_RESULT_GOOD));
    EXPECT_EQ(states.LastGoodUs(v), second);
    clock.SleepUs(30 * kMs);
    states.Note(ReadOfD(clock, 0, 4, FX3U_RESULT_BAD_REPLY));
    EXPECT_EQ(states.LastGoodUs(v), second);
    states.Reset(2);
    EXPECT_EQ(states.LastGoodUs(v), -1);
}

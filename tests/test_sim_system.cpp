// SPDX-License-Identifier: MIT
// The system devices of the simulated controller: the model and version a
// programming tool reads first, RUN or STOP, the first-scan pulse, the
// watchdog and the scan times, on a clock the test passes in.
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/scancycle.h"
#include "sim/session.h"
#include "sim/systemdevices.h"
#include "test_sim_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using fxsim::Memory;
using fxsim::Options;
using fxsim::Session;
using simtest::Frame;
using simtest::kReadD100;
using simtest::kReadD8001;

// Checksums worked out by hand. Reads of one word of SD (device map 0x0E00,
// two bytes an element): D8001 at 0x0E02, D8101 at 0x0ECA.
const std::string kReadD8101 = Frame("E000ECA02", "03");

uint32_t Sd(const Memory &m, int number)
{
    return m.Get("SD", number).value_or(0xDEAD);
}

uint32_t Sm(const Memory &m, int number)
{
    return m.Get("SM", number).value_or(9);
}

struct ModelCase {
    const char *name;
    uint32_t d8001;
    uint32_t d8101;
    std::string d8001Reply;  // the word low byte first, as the wire carries it
    std::string d8101Reply;
};

}  // namespace

TEST(SystemDevices, EachModelAnswersItsFamilyAndModelWithTheVersion)
{
    // 24310 = 0x5EF6, 16310 = 0x3FB6, 26180 = 0x6644, 28180 = 0x6E14.
    const ModelCase cases[] = {
        {"fx3u", 24310, 16310, Frame("F65E", "F9"), Frame("B63F", "F4")},
        {"fx3g", 26180, 28180, Frame("4466", "D7"), Frame("146E", "E3")},
    };
    for (const ModelCase &c : cases) {
        Memory memory;
        Options options;
        options.model = fxsim::FindModel(c.name);
        ASSERT_NE(options.model, nullptr) << c.name;
        Session session(memory, options);
        EXPECT_EQ(Sd(memory, 1), c.d8001) << c.name;
        EXPECT_EQ(Sd(memory, 101), c.d8101) << c.name;
        EXPECT_EQ(Sd(memory, 0), 200u) << c.name;  // the watchdog, ms
        // The family (first two digits) and the version (the last three) agree.
        EXPECT_EQ(c.d8001 % 1000, c.d8101 % 1000) << c.name;
        const std::vector<fxsim::Outgoing> a = session.Feed(kReadD8001, 0);
        const std::vector<fxsim::Outgoing> b = session.Feed(kReadD8101, 1000);
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(a[0].bytes, c.d8001Reply) << c.name;
        EXPECT_EQ(b[0].bytes, c.d8101Reply) << c.name;
    }
}

TEST(SystemDevices, OnlyTheNamedModelsAreKnown)
{
    EXPECT_EQ(fxsim::FindModel("fx3u")->familyVersion / 1000, 24);
    EXPECT_EQ(fxsim::FindModel("fx3g")->familyVersion / 1000, 26);
    EXPECT_EQ(fxsim::FindModel("fx3u")->modelVersion / 1000, 16);
    EXPECT_EQ(fxsim::FindModel("fx3g")->modelVersion / 1000, 28);
    for (const char *name : {"", "FX3U", "fx3uc", "fx5u", "fx3"})
        EXPECT_EQ(fxsim::FindModel(name), nullptr) << name;
    EXPECT_EQ(fxsim::ModelNames(), "fx3u or fx3g");
}

TEST(SystemDevices, WithoutAModelTheMemoryIsLeftAlone)
{
    Memory memory;
    const fxsim::Snapshot before = memory.TakeSnapshot();
    Options options;
    options.timing.scanMs = 10;
    Session session(memory, options);
    session.Feed(kReadD100, 0);
    session.Feed(kReadD100, 50000);
    EXPECT_EQ(memory.TakeSnapshot(), before);
}

namespace {

struct ModeCase {
    bool stop;
    int scanMs;
    int64_t firstAt;  // when the first request comes, from the scan's phase (RUN)
    uint32_t m8000, m8001;
    uint32_t m8002AtPowerOn, m8002First, m8002Later;
};

}  // namespace

TEST(SystemDevices, RunAndStopFlagsAndTheFirstScanPulse)
{
    const ModeCase cases[] = {
        {false, 10, 0, 1, 0, 1, 1, 0},  // answered at the END of the first scan
        {false, 10, 1, 1, 0, 1, 0, 0},  // just after it: the second scan's END
        {false, 0, 0, 1, 0, 0, 0, 0},  // no scan model: no first scan to see
        {true, 10, 0, 0, 1, 0, 0, 0},  // STOP: no program runs
        {true, 0, 0, 0, 1, 0, 0, 0},
    };
    for (const ModeCase &c : cases) {
        Memory memory;
        Options options;
        options.model = fxsim::FindModel("fx3u");
        options.timing.stopMode = c.stop;
        options.timing.scanMs = c.scanMs;
        options.faults.seed = 5;
        const int64_t phase = fxsim::ScanCycle(options.timing, options.faults.seed).PhaseUs();
        Session session(memory, options);
        const std::string what = std::string(c.stop ? "STOP" : "RUN") + " scan "
                                 + std::to_string(c.scanMs) + " at " + std::to_string(c.firstAt);
        EXPECT_EQ(Sm(memory, 0), c.m8000) << what;
        EXPECT_EQ(Sm(memory, 1), c.m8001) << what;
        EXPECT_EQ(Sm(memory, 2), c.m8002AtPowerOn) << what;
        session.Feed(kReadD100, phase + c.firstAt);
        EXPECT_EQ(Sm(memory, 2), c.m8002First) << what;
        session.Feed(kReadD100, phase + 25000);
        EXPECT_EQ(Sm(memory, 0), c.m8000) << what;
        EXPECT_EQ(Sm(memory, 1), c.m8001) << what;
        EXPECT_EQ(Sm(memory, 2), c.m8002Later) << what;
        // A host's write does not stick: the controller sets them again.
        memory.Set("SM", 0, c.m8000 ^ 1);
        session.Feed(kReadD100, phase + 40000);
        EXPECT_EQ(Sm(memory, 0), c.m8000) << what;
    }
}

TEST(ScanCycle, TheScanOfAnAnswerIsTheOneWhoseEndAnswersIt)
{
    fxsim::ControllerTiming timing;
    timing.scanMs = 10;
    const fxsim::ScanCycle cycle(timing, 3);
    const int64_t phase = cycle.PhaseUs();
    const std::pair<int64_t, uint64_t> cases[] = {
        {0, 1},
        {phase, 1},
        {phase + 1, 2},
        {phase + 10000, 2},
        {phase + 10001, 3},
        {phase + 99999, 11},
        {phase + 100000, 11},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cycle.ScanOfAnswer(c.first), c.second) << c.first;
        // The same END as the answer's time.
        EXPECT_EQ(cycle.AnswerAtUs(c.first), phase + int64_t(c.second - 1) * 10000) << c.first;
    }
    timing.stopMode = true;
    EXPECT_EQ(fxsim::ScanCycle(timing, 3).ScanOfAnswer(phase + 50000), 0u);
    timing.stopMode = false;
    timing.scanMs = 0;
    EXPECT_EQ(fxsim::ScanCycle(timing, 3).ScanOfAnswer(50000), 0u);
}

namespace {

// The jitter's bounds, in 0.1 ms, worked out from "5 %, at least 0.1 ms".
struct RangeCase {
    int scanMs;
    int lowest, highest;
};

const RangeCase kRanges[] = {
    {1, 9, 11}, {2, 19, 21}, {10, 95, 105}, {25, 238, 262}, {100, 950, 1050}, {1000, 9500, 10500},
};

}  // namespace

TEST(SystemDevices, EveryScanTimeLiesWithinTheJitterAndEachSeedHasItsOwn)
{
    for (const RangeCase &r : kRanges) {
        fxsim::ControllerTiming timing;
        timing.scanMs = r.scanMs;
        std::set<int> seen;
        int differ = 0;
        for (uint64_t scan = 1; scan <= 2000; ++scan) {
            const int t = fxsim::ScanTimeTenthsMs(timing, 7, scan);
            ASSERT_GE(t, r.lowest) << r.scanMs << " ms, scan " << scan;
            ASSERT_LE(t, r.highest) << r.scanMs << " ms, scan " << scan;
            seen.insert(t);
            EXPECT_EQ(fxsim::ScanTimeTenthsMs(timing, 7, scan), t);  // asked again, the same
            differ += fxsim::ScanTimeTenthsMs(timing, 8, scan) != t;
        }
        // Both bounds are reached, and another seed draws other times.
        EXPECT_EQ(*seen.begin(), r.lowest) << r.scanMs;
        EXPECT_EQ(*seen.rbegin(), r.highest) << r.scanMs;
        EXPECT_GT(differ, 1000) << r.scanMs;
    }
    fxsim::ControllerTiming none;
    EXPECT_EQ(fxsim::ScanTimeTenthsMs(none, 7, 5), 0);
    none.scanMs = 10;
    EXPECT_EQ(fxsim::ScanTimeTenthsMs(none, 7, 0), 0);
}

TEST(SystemDevices, ScanTimesShowTheLastScanAndTheExtremesSinceStart)
{
    for (const RangeCase &r : kRanges) {
        Memory memory;
        Options options;
        options.model = fxsim::FindModel("fx3g");
        options.timing.scanMs = r.scanMs;
        options.faults.seed = 11;
        Session session(memory, options);
        const fxsim::ScanCycle cycle(options.timing, options.faults.seed);
        const int64_t scanUs = int64_t(r.scanMs) * 1000;
        int shortest = 1 << 30, longest = 0;
        uint64_t counted = 0;
        int64_t at = 0;
        // Requests now and then: after one scan, after a few, after many.
        for (const int64_t gap : {int64_t(0), scanUs, 3 * scanUs, 40 * scanUs, 7 * scanUs}) {
            at += gap;
            session.Feed(kReadD100, at);
            const uint64_t scan = cycle.ScanOfAnswer(at);
            for (; counted < scan; ++counted) {
                const int t = fxsim::ScanTimeTenthsMs(options.timing, 11, counted + 1);
                shortest = std::min(shortest, t);
                longest = std::max(longest, t);
            }
            const std::string what = std::to_string(r.scanMs) + " ms, scan " + std::to_string(scan);
            EXPECT_EQ(Sd(memory, 10), uint32_t(fxsim::ScanTimeTenthsMs(options.timing, 11, scan)))
                << what;
            EXPECT_EQ(Sd(memory, 11), uint32_t(shortest)) << what;
            EXPECT_EQ(Sd(memory, 12), uint32_t(longest)) << what;
            EXPECT_GE(Sd(memory, 11), uint32_t(r.lowest)) << what;
            EXPECT_LE(Sd(memory, 12), uint32_t(r.highest)) << what;
        }
    }
}

TEST(SystemDevices, WithoutAScanOrInStopTheScanTimesReadZero)
{
    for (const bool stop : {false, true}) {
        Memory memory;
        Options options;
        options.model = fxsim::FindModel("fx3u");
        options.timing.scanMs = stop ? 10 : 0;
        options.timing.stopMode = stop;
        Session session(memory, options);
        session.Feed(kReadD100, 123456);
        for (int number : {10, 11, 12})
            EXPECT_EQ(Sd(memory, number), 0u) << (stop ? "STOP " : "RUN ") << number;
    }
}

TEST(SystemDevices, ErrorAndBatteryFlagsExistAndStayAsSet)
{
    Memory memory;
    Options options;
    options.model = fxsim::FindModel("fx3u");
    options.timing.scanMs = 5;
    Session session(memory, options);
    EXPECT_EQ(Sm(memory, 4), 0u);  // M8004, error
    EXPECT_EQ(Sd(memory, 4), 0u);  // D8004, its number
    EXPECT_EQ(Sm(memory, 5), 0u);  // M8005, battery
    ASSERT_TRUE(memory.Set("SM", 4, 1));
    ASSERT_TRUE(memory.Set("SD", 4, 6101));
    ASSERT_TRUE(memory.Set("SM", 5, 1));
    session.Feed(kReadD100, 0);
    session.Feed(kReadD100, 100000);
    EXPECT_EQ(Sm(memory, 4), 1u);
    EXPECT_EQ(Sd(memory, 4), 6101u);
    EXPECT_EQ(Sm(memory, 5), 1u);
}

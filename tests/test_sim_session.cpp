// SPDX-License-Identifier: MIT
// The simulated controller on a byte stream: frames split and joined
// anyhow, garbage, frames that stop, and seeded faults, on a clock the test
// passes in.
#include "sim/faults.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/scancycle.h"
#include "sim/session.h"
#include "test_sim_support.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

using fxsim::Memory;
using fxsim::Options;
using fxsim::Outgoing;
using fxsim::Session;
using simtest::Frame;
using simtest::kAck;
using simtest::kD100Reply;
using simtest::kNak;
using simtest::kReadD100;

// Read of D100 (0x40C8, 2 bytes) and its answer when D100 holds 1234.
// Force ON of M100.
const std::string kForceM100 = Frame("E76400", "49");

std::string Bytes(const std::vector<Outgoing> &out)
{
    std::string all;
    for (const Outgoing &o : out)
        all += o.bytes;
    return all;
}

class SessionTest : public ::testing::Test {
protected:
    SessionTest() { memory.Set("D", 100, 1234); }

    Memory memory;
    Options options;
};

TEST_F(SessionTest, AnswersAFrameSplitAnywhereOnlyWhenItIsComplete)
{
    for (size_t cut = 1; cut < kReadD100.size(); ++cut) {
        Session s(memory, options);
        EXPECT_TRUE(s.Feed(kReadD100.substr(0, cut), 0).empty()) << cut;
        const std::vector<Outgoing> out = s.Feed(kReadD100.substr(cut), 1000);
        ASSERT_EQ(out.size(), 1u) << cut;
        EXPECT_EQ(out[0].bytes, kD100Reply);
        EXPECT_EQ(out[0].dueUs, 1000);
    }
}

TEST_F(SessionTest, AnswersAFrameFedByteByByte)
{
    Session s(memory, options);
    std::string out;
    for (size_t i = 0; i < kReadD100.size(); ++i)
        out += Bytes(s.Feed(kReadD100.substr(i, 1), static_cast<int64_t>(i) * 1000));
    EXPECT_EQ(out, kD100Reply);
    EXPECT_EQ(s.Counts().requests, 1u);
    EXPECT_EQ(s.Counts().replies, 1u);
}

TEST_F(SessionTest, AnswersEachFrameOfOneChunkInOrder)
{
    Session s(memory, options);
    const std::vector<Outgoing> out = s.Feed(kReadD100 + kForceM100 + simtest::kEnq, 0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].bytes, kD100Reply);
    EXPECT_EQ(out[1].bytes, kAck);
    EXPECT_EQ(out[2].bytes, kAck);
    EXPECT_EQ(memory.Get("M", 100), 1u);
    EXPECT_EQ(s.Counts().requests, 2u);
    EXPECT_EQ(s.Counts().enquiries, 1u);
}

TEST_F(SessionTest, SkipsGarbageBeforeStx)
{
    Session s(memory, options);
    const std::string garbage("\x00\xFF"
                              "xyz\x03"
                              "E9",
                              8);
    EXPECT_EQ(Bytes(s.Feed(garbage + kReadD100, 0)), kD100Reply);
    EXPECT_EQ(s.Counts().garbage, 8u);
}

TEST_F(SessionTest, NaksAFrameNotCompletedWithinTheGap)
{
    options.frameGapMs = 50;
    Session s(memory, options);
    EXPECT_EQ(s.NextDeadlineUs(), -1);
    EXPECT_TRUE(s.Feed(kReadD100.substr(0, 6), 100000).empty());
    EXPECT_EQ(s.NextDeadlineUs(), 150000);
    EXPECT_TRUE(s.Poll(149999).empty());
    EXPECT_EQ(Bytes(s.Poll(150000)), kNak);
    EXPECT_EQ(s.NextDeadlineUs(), -1);
    EXPECT_TRUE(s.Poll(400000).empty());
    EXPECT_EQ(Bytes(s.Feed(kReadD100, 400000)), kD100Reply);
    EXPECT_EQ(s.Counts().partial, 1u);
    EXPECT_EQ(s.Counts().rejected, 1u);
}

TEST_F(SessionTest, TheGapRunsFromTheLastByteReceived)
{
    options.frameGapMs = 50;
    Session s(memory, options);
    int64_t now = 0;
    std::string out;
    for (char c : kReadD100) {
        out += Bytes(s.Feed(std::string(1, c), now));
        now += 40000;  // slower than the gap in total, never between two bytes
        out += Bytes(s.Poll(now));
    }
    EXPECT_EQ(out, kD100Reply);
}

TEST_F(SessionTest, RestOfAFrameAfterTheGapIsGarbage)
{
    options.frameGapMs = 50;
    Session s(memory, options);
    EXPECT_TRUE(s.Feed(kReadD100.substr(0, 5), 0).empty());
    EXPECT_EQ(Bytes(s.Feed(kReadD100.substr(5), 80000)), kNak);
    EXPECT_EQ(s.Counts().garbage, kReadD100.size() - 5);
    EXPECT_EQ(s.Counts().requests, 0u);
}

TEST_F(SessionTest, ANewStxDropsTheFrameBeforeItWithoutAnAnswer)
{
    Session s(memory, options);
    EXPECT_EQ(Bytes(s.Feed(kReadD100.substr(0, 7) + kReadD100, 0)), kD100Reply);
    EXPECT_EQ(s.Counts().partial, 1u);
    EXPECT_EQ(s.Counts().replies, 1u);
}

TEST_F(SessionTest, NaksAnEndlessFrame)
{
    Session s(memory, options);
    EXPECT_EQ(Bytes(s.Feed("\x02" + std::string(700, '0'), 0)), kNak);
    EXPECT_EQ(s.Counts().partial, 1u);
}

TEST_F(SessionTest, NaksWhatItCannotTakeAndCountsIt)
{
    Session s(memory, options);
    EXPECT_EQ(Bytes(s.Feed(Frame("E0040C802", "EA"), 0)), kNak);
    EXPECT_EQ(s.Counts().rejected, 1u);
    EXPECT_EQ(s.Counts().requests, 1u);
}

TEST_F(SessionTest, NaksBeyondTheLargestByteCount)
{
    options.maxBytes = 2;
    Session s(memory, options);
    EXPECT_EQ(Bytes(s.Feed(kReadD100, 0)), kD100Reply);
    EXPECT_EQ(Bytes(s.Feed(Frame("E0040C803", "EA"), 0)), kNak);
}

TEST_F(SessionTest, IgnoresEverythingWhileNotAnswering)
{
    Session s(memory, options);
    s.SetAnswering(false);
    EXPECT_TRUE(s.Feed(kReadD100 + simtest::kEnq + kForceM100, 0).empty());
    EXPECT_EQ(memory.Get("M", 100), 0u);
    EXPECT_EQ(s.Counts().ignored, 3u);
    s.SetAnswering(true);
    EXPECT_EQ(Bytes(s.Feed(kReadD100, 1000)), kD100Reply);
}

struct FaultCase {
    const char *name;
    double fxsim::Faults::*probability;
    uint64_t fxsim::FaultCounts::*counter;
    std::string readReply;  // what comes of the reply to kReadD100
    std::string forceReply;  // what comes of the ACK to kForceM100
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

const FaultCase kFaults[] = {
    {"Drop", &fxsim::Faults::drop, &fxsim::FaultCounts::dropped, "", ""},
    {"Corrupt", &fxsim::Faults::corrupt, &fxsim::FaultCounts::corrupted, Frame("D204", "D0"),
     "\x07"},
    {"Nak", &fxsim::Faults::nak, &fxsim::FaultCounts::naked, kNak, kNak},
    {"Truncate", &fxsim::Faults::truncate, &fxsim::FaultCounts::truncated,
     "\x02"
     "D20",
     ""},
};

class FaultTest : public ::testing::TestWithParam<FaultCase> { };

TEST_P(FaultTest, DamagesEveryReplyAtProbabilityOneAndCountsIt)
{
    Memory memory;
    memory.Set("D", 100, 1234);
    Options options;
    options.faults.*GetParam().probability = 1;
    Session s(memory, options);
    EXPECT_EQ(Bytes(s.Feed(kReadD100, 0)), GetParam().readReply);
    EXPECT_EQ(Bytes(s.Feed(kForceM100, 0)), GetParam().forceReply);
    EXPECT_EQ(memory.Get("M", 100), 1u);  // the request was carried out all the same
    EXPECT_EQ(s.Counts().*GetParam().counter, 2u);
    EXPECT_EQ(Bytes(s.Feed(simtest::kEnq, 0)), kAck);  // an enquiry is never damaged
}

INSTANTIATE_TEST_SUITE_P(EachKind, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase> &row) {
                             return std::string(row.param.name);
                         });

TEST(SessionFaults, DelaysAReplyByTheDelay)
{
    Memory memory;
    Options options;
    options.faults.delay = 1;
    options.faults.delayMs = 300;
    options.faults.nak = 1;
    Session s(memory, options);
    const std::vector<Outgoing> out = s.Feed(kForceM100, 1000000);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, kNak);
    EXPECT_EQ(out[0].dueUs, 1300000);
    EXPECT_EQ(s.Counts().delayed, 1u);
    EXPECT_EQ(s.Counts().naked, 1u);
}

// The outcome of each of n reads: 'd' dropped, 'c' corrupted, 'n' NAK,
// 't' truncated, '.' intact; upper case when delayed.
std::string Outcomes(uint32_t seed, int n)
{
    Memory memory;
    memory.Set("D", 100, 1234);
    Options options;
    options.faults = {0.05, 0.05, 0.05, 0.05, 0.05, 10, seed};
    Session s(memory, options);
    std::string outcomes;
    for (int i = 0; i < n; ++i) {
        const std::vector<Outgoing> out = s.Feed(kReadD100, 0);
        const std::string r = Bytes(out);
        char c = r.empty()         ? 'd'
                 : r == kD100Reply ? '.'
                 : r == kNak       ? 'n'
                 : r.size() < 8    ? 't'
                                   : 'c';
        if (!out.empty() && out[0].dueUs > 0)
            c = c == '.' ? '*' : static_cast<char>(std::toupper(c));
        outcomes.push_back(c);
    }
    return outcomes;
}

TEST(SessionFaults, ASeedReplaysTheSameFaultsAndCountsAddUp)
{
    const std::string a = Outcomes(7, 2000);
    EXPECT_EQ(a, Outcomes(7, 2000));
    EXPECT_NE(a, Outcomes(8, 2000));
    for (char kind : std::string("dcnt")) {
        const auto n = std::count_if(a.begin(), a.end(),
                                     [&](char c) { return std::tolower(c) == kind; });
        EXPECT_GT(n, 50) << kind;  // 5 % of 2000 is 100
        EXPECT_LT(n, 150) << kind;
    }
}

TEST(SessionFaults, CountsEveryInjectionAndReply)
{
    Memory memory;
    Options options;
    options.faults = {0.1, 0.1, 0.1, 0.1, 0.1, 5, 42};
    Session s(memory, options);
    for (int i = 0; i < 500; ++i)
        s.Feed(kForceM100, 0);
    const fxsim::FaultCounts c = s.Counts();
    EXPECT_EQ(c.requests, 500u);
    // A truncated ACK is nothing at all, so it is no reply either.
    EXPECT_EQ(c.replies, 500u - c.dropped - c.truncated);
    EXPECT_GT(c.dropped, 0u);
    EXPECT_GT(c.corrupted, 0u);
    EXPECT_GT(c.naked, 0u);
    EXPECT_GT(c.truncated, 0u);
    EXPECT_GT(c.delayed, 0u);
}

}  // namespace

namespace {

using fxsim::ControllerTiming;
using fxsim::ScanCycle;

struct TimingCase {
    const char *name;
    ControllerTiming timing;
    int64_t takenAfterPhaseUs;  // the request is complete this long after an END
    int64_t waitUs;  // until the answer
};

}  // namespace

TEST(ScanCycle, AnswersAtTheNextEndOfTheScanOrAfterAMillisecondInStop)
{
    const TimingCase cases[] = {
        {"at once", {0, 0, false}, 1234, 0},
        {"turnaround only", {0, 250, false}, 1234, 250},
        {"on an END", {10, 0, false}, 0, 0},
        {"just after an END", {10, 0, false}, 1, 9999},
        {"mid scan", {10, 0, false}, 3000, 7000},
        {"just before an END", {10, 0, false}, 9999, 1},
        {"a scan later", {10, 0, false}, 10001, 9999},
        {"scan and turnaround", {20, 300, false}, 5000, 15300},
        {"stop", {10, 0, true}, 3000, 1000},
        {"stop and turnaround", {10, 40, true}, 3000, 1040},
    };
    for (const TimingCase &c : cases) {
        const ScanCycle scan(c.timing, 7);
        const int64_t taken = 5000000 + scan.PhaseUs() + c.takenAfterPhaseUs;
        EXPECT_EQ(scan.AnswerAtUs(taken) - taken, c.waitUs) << c.name;
    }
}

TEST(ScanCycle, ThePhaseIsSeededAndWithinTheScan)
{
    const ControllerTiming timing {10, 0, false};
    EXPECT_EQ(ScanCycle(timing, 7).PhaseUs(), ScanCycle(timing, 7).PhaseUs());
    EXPECT_NE(ScanCycle(timing, 7).PhaseUs(), ScanCycle(timing, 8).PhaseUs());
    for (uint32_t seed = 0; seed < 50; ++seed) {
        const int64_t phase = ScanCycle(timing, seed).PhaseUs();
        EXPECT_GE(phase, 0);
        EXPECT_LT(phase, 10000);
        // Before the phase too (times before the first END).
        const ScanCycle scan(timing, seed);
        for (int64_t t : {int64_t(0), phase - 1, phase, phase + 1}) {
            const int64_t wait = scan.AnswerAtUs(t) - t;
            EXPECT_GE(wait, 0) << seed << " " << t;
            EXPECT_LT(wait, 10000) << seed << " " << t;
            EXPECT_EQ((scan.AnswerAtUs(t) - phase) % 10000, 0) << seed << " " << t;
        }
    }
}

TEST_F(SessionTest, EveryAnswerWaitsForTheControllerAndNamesItsRequest)
{
    options.timing = {10, 100, false};
    Session s(memory, options);
    const ScanCycle scan(options.timing, options.faults.seed);
    const struct {
        std::string frame;
        std::string reply;
    } exchanges[] = {{kReadD100, kD100Reply}, {simtest::kEnq, kAck}, {kForceM100, kAck}};
    int64_t now = 2000000;
    for (const auto &e : exchanges) {
        const std::vector<Outgoing> out = s.Feed(e.frame, now);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].bytes, e.reply);
        EXPECT_EQ(out[0].request, e.frame);
        EXPECT_EQ(out[0].takenUs, now);
        EXPECT_EQ(out[0].dueUs, scan.AnswerAtUs(now));
        EXPECT_GE(out[0].dueUs, now + 100);
        now += 3700;
    }
}

TEST(SessionFaults, ADelayComesOnTopOfTheScan)
{
    Memory memory;
    Options options;
    options.timing = {10, 0, true};
    options.faults.delay = 1;
    options.faults.delayMs = 300;
    Session s(memory, options);
    const std::vector<Outgoing> out = s.Feed(kForceM100, 1000000);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].dueUs, 1000000 + 1000 + 300000);
}

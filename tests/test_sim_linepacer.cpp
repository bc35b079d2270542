// SPDX-License-Identifier: MIT
// The paced line model on a clock the test moves: every time here is the
// one the model promises, to the microsecond.
#include "sim/linepacer.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/session.h"
#include "test_sim_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using fxsim::LineClock;
using fxsim::LineOutput;
using fxsim::LinePacer;
using fxsim::LineRecord;
using fxsim::LineSettings;
using fxsim::Memory;
using fxsim::Options;
using fxsim::Outgoing;
using fxsim::Session;
using simtest::Frame;
using simtest::kD100Reply;
using simtest::kReadD100;

class FakeClock : public LineClock {
public:
    int64_t NowUs() const override { return now; }
    void WaitUntilUs(int64_t us) override { now = std::max(now, us); }
    int64_t now = 0;
};

// Every byte handed over, with the clock's time then, and every rate set.
class RecordingLine : public LineOutput {
public:
    explicit RecordingLine(const FakeClock &clock) : clock_(clock) { }
    long Put(const char *bytes, size_t size) override
    {
        for (size_t i = 0; i < size; ++i)
            puts.push_back({bytes[i], clock_.now});
        return long(size);
    }
    void SetRate(const LineSettings &line) override { rates.push_back(line.baud); }

    struct Written {
        char byte;
        int64_t atUs;
    };
    std::vector<Written> puts;
    std::vector<int> rates;

private:
    const FakeClock &clock_;
};

// Character k of a run that began at `start` is on the line k character times later.
int64_t CharAt(int64_t start, size_t k, const LineSettings &line)
{
    return start + static_cast<int64_t>(std::ceil(double(k) * fxsim::CharTimeUs(line)));
}

class LinePacerTest : public ::testing::Test {
protected:
    LinePacerTest() { memory.Set("D", 100, 1234); }

    void RunUntilIdle(LinePacer &pacer) { RunUntilIdle(pacer, clock, line); }

    // The loop of the server, with the clock moved to each wake-up at once.
    static void RunUntilIdle(LinePacer &pacer, FakeClock &on, RecordingLine &to)
    {
        while (pacer.NextDueUs() != fxsim::kNeverUs) {
            on.now = std::max(on.now, pacer.NextDueUs());
            pacer.WriteDue(to);
        }
    }

    Memory memory;
    Options options;
    FakeClock clock;
    RecordingLine line {clock};
};

TEST_F(LinePacerTest, WritesEachReplyCharacterWhenItsLastBitIsOut)
{
    struct Case {
        LineSettings line;
    };
    const Case cases[] = {
        {{9600, 7, 'E', 1}},
        {{19200, 8, 'N', 1}},
        {{9600, 8, 'E', 2}},
        {{115200, 7, 'O', 2}},
    };
    for (const Case &c : cases) {
        options.line = c.line;
        options.pace = true;
        Session session(memory, options);
        FakeClock fresh;
        RecordingLine out(fresh);
        LinePacer pacer(session, options, fresh);
        pacer.Queue({{"ABCD", 3000, "req", 2000}});
        RunUntilIdle(pacer, fresh, out);
        ASSERT_EQ(out.puts.size(), 4u) << c.line.baud;
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(out.puts[k].byte, "ABCD"[k]);
            EXPECT_EQ(out.puts[k].atUs, CharAt(3000, k + 1, c.line))
                << c.line.baud << c.line.dataBits << c.line.parity << c.line.stopBits << " #" << k;
        }
    }
}

TEST_F(LinePacerTest, TakesARequestAtItsLastByteAndAnswersOnTheWireAfter)
{
    options.pace = true;
    options.logLine = true;
    Session session(memory, options);
    LinePacer pacer(session, options, clock);
    // The request's bytes were written in two bursts, the second while the
    // first was still on the wire: they queue up behind it.
    clock.now = 5000;
    pacer.Take(kReadD100.substr(0, 4), 5000);
    pacer.Take(kReadD100.substr(4), 5010);
    const int64_t taken = CharAt(5000, kReadD100.size(), options.line);
    RunUntilIdle(pacer);

    std::string written;
    for (const auto &p : line.puts)
        written += p.byte;
    EXPECT_EQ(written, kD100Reply);
    ASSERT_EQ(line.puts.size(), kD100Reply.size());
    EXPECT_EQ(line.puts.front().atUs, CharAt(taken, 1, options.line));
    EXPECT_EQ(line.puts.back().atUs, CharAt(taken, kD100Reply.size(), options.line));

    const std::vector<LineRecord> log = pacer.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request, kReadD100);
    EXPECT_EQ(log[0].replyChars, int(kD100Reply.size()));
    EXPECT_EQ(log[0].requestReadUs, 5000);
    EXPECT_EQ(log[0].takenUs, taken);
    EXPECT_EQ(log[0].dueUs, taken);
    EXPECT_EQ(log[0].firstCharUs, CharAt(taken, 1, options.line));
    EXPECT_EQ(log[0].lastCharUs, CharAt(taken, kD100Reply.size(), options.line));
}

TEST_F(LinePacerTest, UnpacedTakesARequestAsReadAndWritesTheReplyAtOnce)
{
    Session session(memory, options);
    LinePacer pacer(session, options, clock);
    clock.now = 7000;
    pacer.Take(kReadD100, 7000);
    EXPECT_EQ(pacer.NextDueUs(), 7000);
    pacer.WriteDue(line);
    ASSERT_EQ(line.puts.size(), kD100Reply.size());
    EXPECT_EQ(line.puts.front().atUs, 7000);
    EXPECT_EQ(line.puts.back().atUs, 7000);
    EXPECT_EQ(pacer.NextDueUs(), fxsim::kNeverUs);
}

TEST_F(LinePacerTest, WakesEarlyForALastCharacterAndWritesItOnTime)
{
    options.pace = true;
    Session session(memory, options);
    LinePacer pacer(session, options, clock);
    pacer.Queue({{simtest::kAck, 1000, "req", 1000}});
    const int64_t at = CharAt(1000, 1, options.line);
    clock.now = 1000;
    pacer.WriteDue(line);  // begins the reply; its one character is not out yet
    EXPECT_TRUE(line.puts.empty());
    EXPECT_EQ(pacer.NextDueUs(), at - fxsim::kLastCharLeadUs);
    clock.now = at - fxsim::kLastCharLeadUs;
    pacer.WriteDue(line);
    ASSERT_EQ(line.puts.size(), 1u);
    EXPECT_EQ(line.puts[0].atUs, at);
}

TEST_F(LinePacerTest, ARateChangeTimesWhatFollowsAtTheNewRate)
{
    options.pace = true;
    Session session(memory, options);
    LinePacer pacer(session, options, clock);
    Outgoing ack {simtest::kAck, 0, "switch", 0};
    ack.baudAfter = 19200;
    Outgoing same {"A", 0, "again", 0};
    same.baudAfter = 19200;  // already the rate: nothing to set
    pacer.Queue({ack, {"XY", 0, "next", 0}, same});
    RunUntilIdle(pacer);

    const LineSettings slow = options.line;
    LineSettings fast = options.line;
    fast.baud = 19200;
    const int64_t ackEnd = CharAt(0, 1, slow);
    ASSERT_EQ(line.puts.size(), 4u);
    EXPECT_EQ(line.puts[0].atUs, ackEnd);
    // The next reply waits for the line, then goes at the new rate.
    EXPECT_EQ(line.puts[1].atUs, CharAt(ackEnd, 1, fast));
    EXPECT_EQ(line.puts[2].atUs, CharAt(ackEnd, 2, fast));
    EXPECT_EQ(line.puts[3].atUs, CharAt(CharAt(ackEnd, 2, fast), 1, fast));
    EXPECT_EQ(line.rates, std::vector<int>({19200}));
    EXPECT_EQ(pacer.Line().baud, 19200);
}

TEST_F(LinePacerTest, ForgetsRepliesMeantForALineThatWentAway)
{
    options.pace = true;
    Session session(memory, options);
    LinePacer pacer(session, options, clock);
    pacer.Queue({{"ABCD", 0, "req", 0}});
    clock.now = CharAt(0, 2, options.line);
    pacer.WriteDue(line);
    EXPECT_EQ(line.puts.size(), 2u);
    pacer.Forget();
    EXPECT_EQ(pacer.NextDueUs(), fxsim::kNeverUs);
    // A reply after it begins afresh, its first byte first.
    pacer.Queue({{"Z", clock.now, "req2", clock.now}});
    RunUntilIdle(pacer);
    ASSERT_EQ(line.puts.size(), 3u);
    EXPECT_EQ(line.puts[2].byte, 'Z');
}

}  // namespace

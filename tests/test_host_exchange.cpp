// SPDX-License-Identifier: MIT
// fxhost's exchange loop on a clock and a line of the test's own: what it
// sends, how long it waits, what it hands the driver; and what it makes of
// the driver's values and blocks.
#include "host/exchange/exchange.h"
#include "host/exchange/readstates.h"
#include "host/line/trackedline.h"
#include "host/views/output.h"
#include "host/views/trace.h"
#include "host/views/valuerows.h"
#include "support/fake_clock.h"
#include "support/variable_of.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

using namespace fxhost;
using fxtest::FakeClock;

namespace {

// Bytes that arrive at given times; everything the loop does is logged.
class FakeLine final : public Transport {
public:
    explicit FakeLine(FakeClock &clock) : clock_(clock) { }

    void Arrive(qint64 atUs, const QByteArray &bytes)
    {
        auto at = arrivals.begin();
        while (at != arrivals.end() && at->atUs <= atUs)
            ++at;
        arrivals.insert(at, {atUs, bytes});
    }
    // What the far end sends back, and after how long, when send `index` goes out.
    void Answer(int index, qint64 afterUs, const QByteArray &bytes)
    {
        answers.push_back({index, afterUs, bytes});
    }

    void DiscardInput() override
    {
        log << QStringLiteral("discard");
        while (!arrivals.empty() && arrivals.front().atUs <= clock_.now)
            arrivals.pop_front();
    }
    bool Send(const QByteArray &bytes, QString *) override
    {
        log << QStringLiteral("send");
        sent << bytes;
        sentAtUs = clock_.now;
        sentAtsUs << clock_.now;
        receivesAtSend = receives;
        for (const Scripted &a : answers) {
            if (a.index == sent.size() - 1)
                Arrive(clock_.now + a.afterUs, a.bytes);
        }
        if (reopenAtSend == sent.size() - 1)
            reopenedBaud = 9600;
        return true;
    }
    // A device that went away and was opened again, as the serial port tells it.
    int TakeReopened() override { return std::exchange(reopenedBaud, 0); }
    bool Receive(QByteArray *into, int maxBytes, qint64 timeoutUs, QString *) override
    {
        receives++;
        if (arrivals.empty() || arrivals.front().atUs > clock_.now + timeoutUs) {
            clock_.now += timeoutUs;
            return true;
        }
        // Everything there by then, as a read of the line returns it.
        clock_.now = qMax(clock_.now, arrivals.front().atUs);
        while (maxBytes > 0 && !arrivals.empty() && arrivals.front().atUs <= clock_.now) {
            Arrival &a = arrivals.front();
            const int n = qMin(maxBytes, a.bytes.size());
            into->append(a.bytes.left(n));
            a.bytes.remove(0, n);
            maxBytes -= n;
            if (a.bytes.isEmpty())
                arrivals.pop_front();
        }
        return true;
    }

    struct Arrival {
        qint64 atUs;
        QByteArray bytes;
    };
    struct Scripted {
        int index;
        qint64 afterUs;
        QByteArray bytes;
    };
    std::deque<Arrival> arrivals;
    std::vector<Scripted> answers;
    QStringList log;
    QList<QByteArray> sent;
    qint64 sentAtUs = 0;
    QList<qint64> sentAtsUs;
    int receives = 0;
    int receivesAtSend = 0;
    int reopenAtSend = -1;  // the device is opened again while send `index` waits
    int reopenedBaud = 0;

private:
    FakeClock &clock_;
};

// A driver of the test's own behind the function-pointer table.
struct FakeDriver {
    static FakeDriver *current;
    FrameInfo frame;
    bool pending = true;
    QList<QByteArray> replies;
    QList<int> codes;  // DataCom's results, in turn
    ComInfo *info = nullptr;
    int framesPerExchange = 1;
    bool raiseCycleDone = false;
    FakeClock *clock = nullptr;  // advanced by workUs in each call, when set
    qint64 workUs = 0;

    static void Work()
    {
        if (current->clock)
            current->clock->now += current->workUs;
    }
    static FrameInfo *Next()
    {
        Work();
        return current->pending ? &current->frame : nullptr;
    }
    static int Reply(QByteArray *reply)
    {
        Work();
        FakeDriver &d = *current;
        d.replies << *reply;
        const int code = d.codes.isEmpty() ? 1 : d.codes.takeFirst();
        if (code == 1)
            d.info->framesDone++;
        if (d.raiseCycleDone)
            d.info->cycleDone = 1;
        return code;
    }
};
FakeDriver *FakeDriver::current = nullptr;

constexpr qint64 kMs = 1000;

class Exchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeDriver::current = &driver;
        driver.info = &info;
        api.comCommunication = &FakeDriver::Next;
        api.dataCom = &FakeDriver::Reply;
        // A read of D100, one word: 13 bytes out, 8 back.
        driver.frame.request = QByteArray("\x02"
                                          "E0040C802\x03"
                                          "E9");
        driver.frame.requestLength = 13;
        driver.frame.replyLength = 8;
        driver.frame.item.area = QStringLiteral("D");
        driver.frame.item.start = 100;
        driver.frame.item.count = 1;
        info.framesPerExchange = 1;
        timing.replyTimeoutMs = 200;
    }

    ExchangeLoop Loop() { return ExchangeLoop(api, info, line, clock, timing); }

    const QByteArray reply = QByteArray("\x02"
                                        "D204\x03"
                                        "DD");
    FakeClock clock;
    FakeLine line {clock};
    FakeDriver driver;
    ComInfo info {};
    DriverApi api;
    LinkTiming timing;
};

}  // namespace

TEST_F(Exchange, DiscardsStaleInputBeforeSendingAndHandsOnTheFreshReply)
{
    line.Arrive(clock.now - 5 * kMs, QByteArray("\x02"
                                                "FFFF\x03"
                                                "1B"));  // a late reply
    line.Arrive(clock.now + 3 * kMs, reply);
    // Read and thrown away, not flushed: an observer sees it go.
    struct Seen final : FrameObserver {
        QStringList log;
        void Sent(qint64, const QByteArray &) override { log << QStringLiteral("sent"); }
        void Received(qint64, qint64, const QByteArray &, int, int) override { }
        void Discarded(qint64, qint64, const QByteArray &late) override
        {
            log << QStringLiteral("discarded ") + QString::fromLatin1(late.toHex());
        }
        void Noted(qint64, qint64, const QByteArray &, const QString &) override { }
    } seen;
    ExchangeLoop loop(api, info, line, clock, timing, &seen);
    const StepResult r = loop.Step();
    EXPECT_EQ(line.log, QStringList({"send"}));
    EXPECT_EQ(seen.log, QStringList({"discarded 0246464646033142", "sent"}));
    ASSERT_EQ(driver.replies.size(), 1);
    EXPECT_EQ(driver.replies[0], reply);
    EXPECT_EQ(r.kind, StepResult::Exchanged);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.finished);
}

TEST_F(Exchange, SendsExactlyRequestLengthBytes)
{
    driver.frame.requestLength = 10;
    line.Arrive(clock.now, reply);
    ExchangeLoop loop = Loop();
    loop.Step();
    ASSERT_EQ(line.sent.size(), 1);
    EXPECT_EQ(line.sent[0], driver.frame.request.left(10));
}

// 9600 baud, 7E1: a character takes 1042 us (rounded up).
constexpr qint64 kCharUs = 1042;

TEST_F(Exchange, StopsWaitingAsSoonAsTheWholeReplyIsIn)
{
    line.Arrive(clock.now + 2 * kMs, reply.left(3));
    line.Arrive(clock.now + 2 * kMs + 5 * kCharUs, reply.mid(3));
    ExchangeLoop loop = Loop();
    loop.Step();
    EXPECT_EQ(driver.replies.value(0), reply);
    // Not the 200 ms time-out.
    EXPECT_EQ(clock.now - line.sentAtUs, 2 * kMs + 5 * kCharUs);
}

TEST_F(Exchange, WaitsForAPacedReplyWithoutAWakeUpPerCharacter)
{
    for (int i = 0; i < reply.size(); ++i)
        line.Arrive(clock.now + 3 * kMs + (i + 1) * kCharUs, reply.mid(i, 1));
    ExchangeLoop loop = Loop();
    loop.Step();
    EXPECT_EQ(driver.replies.value(0), reply);
    EXPECT_EQ(clock.now - line.sentAtUs, 3 * kMs + reply.size() * kCharUs);
    // The first character, a sleep, what came meanwhile, the last character.
    EXPECT_LE(line.receives - line.receivesAtSend, 3);
}

// However late its first bytes come, and however the rest is spread, the
// wait ends when the reply's last byte is read: not at a sleep's end after
// it, nor at the time-out; and what came right after it stays on the line.
TEST_F(Exchange, AReplyWhoseFirstBytesComeLateEndsWithItsLastByte)
{
    struct Piece {
        qint64 afterUs;  // after the request went out
        int bytes;
    };
    struct Case {
        const char *what;
        std::vector<Piece> pieces;
        QByteArray beyond;  // comes with the last piece
    } const cases[] = {
        {"whole, late", {{150 * kMs, 8}}, {}},
        {"its first byte late, the rest paced",
         {{120 * kMs, 1},
          {120 * kMs + kCharUs, 1},
          {120 * kMs + 2 * kCharUs, 1},
          {120 * kMs + 3 * kCharUs, 1},
          {120 * kMs + 4 * kCharUs, 1},
          {120 * kMs + 5 * kCharUs, 1},
          {120 * kMs + 6 * kCharUs, 1},
          {120 * kMs + 7 * kCharUs, 1}},
         {}},
        {"three late, the rest later still", {{90 * kMs, 3}, {90 * kMs + 40 * kCharUs, 5}}, {}},
        {"a pause before its last byte",
         {{60 * kMs, 5}, {60 * kMs + 3 * kCharUs, 2}, {60 * kMs + 30 * kCharUs, 1}},
         {}},
        {"the last byte just before the time-out", {{20 * kMs, 7}, {199 * kMs, 1}}, {}},
        {"its rest with another answer's bytes",
         {{80 * kMs, 5}, {80 * kMs + 20 * kCharUs, 3}},
         QByteArray("\x06\x06")},
    };
    for (const Case &c : cases) {
        FakeClock caseClock;
        FakeLine caseLine {caseClock};
        driver.replies.clear();
        ExchangeLoop loop(api, info, caseLine, caseClock, timing);
        int at = 0;
        for (const Piece &p : c.pieces) {
            at += p.bytes;
            caseLine.Answer(0, p.afterUs,
                            reply.mid(at - p.bytes, p.bytes)
                                + (at == reply.size() ? c.beyond : ""));
        }
        ASSERT_EQ(at, reply.size()) << c.what;
        const StepResult r = loop.Step();
        EXPECT_EQ(driver.replies, QList<QByteArray>({reply})) << c.what;
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_EQ(caseClock.now - caseLine.sentAtUs, c.pieces.back().afterUs) << c.what;
        EXPECT_TRUE(loop.Line().InStep()) << c.what;
        QByteArray left;
        for (const FakeLine::Arrival &a : caseLine.arrivals)
            left += a.bytes;
        EXPECT_EQ(left, c.beyond) << c.what;
    }
}

TEST_F(Exchange, LeavesBytesBeyondTheReplyForTheNextDiscard)
{
    line.Arrive(clock.now + 1 * kMs, reply + QByteArray("\x06\x06"));
    ExchangeLoop loop = Loop();
    loop.Step();
    EXPECT_EQ(driver.replies.value(0), reply);
    ASSERT_EQ(line.arrivals.size(), 1u);
    EXPECT_EQ(line.arrivals.front().bytes, QByteArray("\x06\x06"));
}

TEST_F(Exchange, HandsOnWhatCameWhenTheTimeOutPasses)
{
    struct Case {
        QByteArray arrives;
    } const cases[] = {{QByteArray()},
                       {QByteArray("\x02"
                                   "D2")}};
    for (const Case &c : cases) {
        driver.replies.clear();
        line.arrivals.clear();
        if (!c.arrives.isEmpty())
            line.Arrive(clock.now + 1 * kMs, c.arrives);
        driver.codes = {0};
        ExchangeLoop loop = Loop();
        const StepResult r = loop.Step();
        EXPECT_EQ(driver.replies.value(0), c.arrives);
        EXPECT_EQ(clock.now - line.sentAtUs, 200 * kMs);
        EXPECT_EQ(r.code, 0);
        EXPECT_FALSE(r.finished);
    }
}

namespace {

// The probe the loop sends while a frame expecting `outstanding` bytes is
// out: the shortest read whose reply is longer, from D0.
QByteArray ProbeFor(int outstanding)
{
    int bytes = 1;
    while (Fx3uReadReplyLength(bytes) <= outstanding)
        ++bytes;
    char frame[FX3U_READ_FRAME_LENGTH];
    Fx3uReadFrame(frame, FX3U_D0_READ_ADDRESS, bytes);
    return QByteArray(frame, FX3U_READ_FRAME_LENGTH);
}

// A good reply of `bytes` zero bytes, as the controller answers a probe.
QByteArray ZeroReply(int bytes)
{
    QByteArray text = QByteArray(2 * bytes, '0') + '\x03';
    unsigned sum = 0;
    for (char c : text)
        sum += static_cast<unsigned char>(c);
    return '\x02' + text + QByteArray::number(sum & 0xFF, 16).rightJustified(2, '0').toUpper();
}

}  // namespace

// A reply that comes after its time-out accounts for its own request, never
// for the next one: the request goes out again only once nothing sent is
// outstanding. A late reply of the request's length does that by itself; a
// late piece that answers nothing (an ACK to a read) needs a probe.
TEST_F(Exchange, ALateAnswerIsNeverTakenForTheNextRequest)
{
    const QByteArray late("\x02"
                          "FFFF\x03"
                          "1B");
    struct Case {
        const char *what;
        QByteArray late;
        QList<QByteArray> sent;
        qint64 resentAfterUs;  // the request went out again after its first send
    } const cases[] = {
        {"a late data reply", late, {driver.frame.request, driver.frame.request}, 150 * kMs},
        // The probe: the answer time after the later of the late byte and the
        // time-out's end.
        {"a late ACK, which answers no read",
         QByteArray("\x06"),
         {driver.frame.request, ProbeFor(8), driver.frame.request},
         350 * kMs + 1 * kMs},
    };
    for (const Case &c : cases) {
        FakeClock caseClock;
        FakeLine caseLine {caseClock};
        driver.replies.clear();
        timing.replyTimeoutMs = 100;  // shorter than the 200 ms answer time
        caseLine.Answer(0, 150 * kMs, c.late);
        const bool probed = c.sent.size() == 3;
        if (probed)
            caseLine.Answer(1, 1 * kMs, ZeroReply(3));
        caseLine.Answer(probed ? 2 : 1, 3 * kMs, reply);
        driver.codes = {0, 1};
        ExchangeLoop loop(api, info, caseLine, caseClock, timing);
        loop.Step();
        loop.Step();
        EXPECT_EQ(caseLine.sent, c.sent) << c.what;
        EXPECT_EQ(driver.replies, QList<QByteArray>({QByteArray(), reply})) << c.what;
        EXPECT_EQ(caseLine.sentAtsUs.last() - caseLine.sentAtsUs.first(), c.resentAfterUs)
            << c.what;
    }
}

// A NAK that comes before the reply but cannot be its answer, as it answers
// an older frame still outstanding or was read before the request could be
// heard, does not end the wait: the reply after it is the answer, alone.
TEST_F(Exchange, AStrayNakBeforeAReplyDoesNotEndIt)
{
    const QByteArray probe = ProbeFor(8);
    struct Case {
        const char *what;
        bool paced;
        bool olderFrame;  // a read of 10 bytes is outstanding before the request
        qint64 nakAfterUs;  // after the request's first byte went out
        bool nakAnswersTheOlder;
    } const cases[] = {
        {"an older frame's NAK", false, true, 2 * kMs, true},
        {"read while the request goes out", true, false, 5 * kMs, false},
        {"both", true, true, 5 * kMs, false},
    };
    for (const Case &c : cases) {
        FakeClock caseClock;
        FakeLine caseLine {caseClock};
        TrackedLine tracked(caseLine, caseClock);
        tracked.SetCharUs(kCharUs);
        tracked.SetPaced(c.paced);
        QString error;
        const int older = c.olderFrame ? tracked.SendFrame(probe, 10, 100 * kMs, "probe", &error)
                                       : 0;
        const qint64 startUs = caseClock.now;
        caseLine.Arrive(startUs + c.nakAfterUs, QByteArray("\x15"));
        caseLine.Arrive(startUs + 20 * kMs, reply);
        const int id = tracked.SendFrame(driver.frame.request, 8, 200 * kMs, "request", &error);
        ASSERT_NE(id, 0) << c.what;
        TrackedLine::Heard heard;
        ASSERT_TRUE(tracked.Listen(startUs + 200 * kMs, id, &heard, &error)) << c.what;
        EXPECT_TRUE(heard.answered) << c.what;
        EXPECT_EQ(heard.bytes, reply) << c.what;
        EXPECT_EQ(heard.alone, !c.olderFrame || c.nakAnswersTheOlder) << c.what;
        EXPECT_EQ(caseClock.now, startUs + 20 * kMs) << c.what;
        EXPECT_TRUE(tracked.InStep()) << c.what;
        if (c.olderFrame) {
            EXPECT_FALSE(tracked.Pending().Holds(older)) << c.what;
        }
        EXPECT_EQ(tracked.Impossible(), c.paced ? 1 : 0) << c.what;
    }
}

// After a time-out that ended in silence the first probe waits the answer
// time: a late answer may still come and make it needless.
TEST_F(Exchange, AfterASilentTimeOutTheProbeWaitsTheAnswerTime)
{
    timing.replyTimeoutMs = 0;  // 233 ms for this request: 33 ms of characters and 200 ms
    line.Answer(1, 1 * kMs, ZeroReply(3));
    line.Answer(2, 3 * kMs, reply);
    driver.codes = {0, 1};
    ExchangeLoop loop = Loop();
    loop.Step();
    loop.Step();
    ASSERT_EQ(line.sent,
              QList<QByteArray>({driver.frame.request, ProbeFor(8), driver.frame.request}));
    EXPECT_EQ(line.sentAtsUs[1] - line.sentAtsUs[0], 433 * kMs);
}

// On a line where nothing answers, the probes back off: each waits twice as
// long as the one before after the last time-out ended, up to two seconds
// (or the answer time, when that is longer), so that a controller that is
// gone is not asked ever faster.
TEST_F(Exchange, OnADeadLineTheProbesBackOffToTwoSeconds)
{
    timing.replyTimeoutMs = 0;
    for (int i = 0; i < 200; ++i)
        driver.codes << 0;
    ExchangeLoop loop = Loop();
    for (int i = 0; i < 200 && clock.now < 40 * 1000 * kMs; ++i)
        loop.Step();
    ASSERT_GE(line.sent.size(), 6);
    EXPECT_EQ(line.sent[0], driver.frame.request);
    QList<qint64> gaps;
    for (int i = 2; i < line.sent.size(); ++i) {
        ASSERT_NE(line.sent[i], driver.frame.request) << i;  // never in step again
        gaps << line.sentAtsUs[i] - line.sentAtsUs[i - 1];
    }
    for (int i = 1; i < gaps.size(); ++i)
        EXPECT_GE(gaps[i], gaps[i - 1]) << i;
    // The first waits the answer time after the request's time-out; the
    // later ones double until the bound.
    EXPECT_LT(gaps.first(), 1000 * kMs);
    EXPECT_GE(gaps.last(), 2000 * kMs);
    EXPECT_LT(gaps.last(), 3000 * kMs);
}

// A controller that answers later than the answer time: its answer accounts
// for its request, the answer time rises past it, and the request sent again
// is read.
TEST_F(Exchange, AnAnswerLaterThanTheAnswerTimeRaisesIt)
{
    timing.replyTimeoutMs = 0;
    const QByteArray late("\x02"
                          "FFFF\x03"
                          "1B");
    line.Answer(0, 250 * kMs, late);
    line.Answer(1, 250 * kMs, reply);
    driver.codes = {0, 1};
    ExchangeLoop loop = Loop();
    loop.Step();
    const StepResult second = loop.Step();
    EXPECT_EQ(line.sent, QList<QByteArray>({driver.frame.request, driver.frame.request}));
    EXPECT_EQ(driver.replies, QList<QByteArray>({QByteArray(), reply}));
    // 250 ms less the first character's time, a quarter more: 312 ms.
    EXPECT_EQ(loop.Timing().answerMs, 312);
    EXPECT_EQ(loop.TimeoutFor(13, 8), 345);
    EXPECT_EQ(second.news, QStringLiteral("the controller answered 249 ms after a request, later "
                                          "than the answer time of 200 ms; answer time now "
                                          "312 ms"));
    EXPECT_EQ(loop.Stats().lateNote, second.news);
}

// A line that goes on talking garbage accounts for nothing: no request goes
// out, and each counts as unanswered, until a probe is answered.
TEST_F(Exchange, ALineThatGoesOnTalkingGetsNoRequest)
{
    line.Answer(0, 1 * kMs, reply.left(5));
    for (int i = 0; i < 20; ++i)
        line.Arrive(clock.now + (50 + 50 * i) * kMs, QByteArray("\x02"));
    driver.codes = {0, 0};
    ExchangeLoop loop = Loop();
    loop.Step();
    const StepResult r = loop.Step();
    EXPECT_EQ(line.sent.size(), 1);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(driver.replies.value(1), QByteArray());
}

// Only the answer to a probe, of its own length, brings the line back in
// step; the probes that went unanswered are accounted for with it.
TEST_F(Exchange, UntilAProbeIsAnsweredNoRequestIsSent)
{
    const QByteArray second = [] {
        char frame[FX3U_READ_FRAME_LENGTH];
        Fx3uReadFrame(frame, FX3U_D0_READ_ADDRESS, 4);  // longer than the first probe's 10
        return QByteArray(frame, FX3U_READ_FRAME_LENGTH);
    }();
    line.Answer(1, 1 * kMs, QByteArray("\x06"));  // an ACK answers no probe
    line.Answer(2, 1 * kMs, ZeroReply(4));
    line.Answer(3, 1 * kMs, reply);
    driver.codes = {0, 0, 0, 0, 0, 1};
    ExchangeLoop loop = Loop();
    for (int i = 0; i < 6 && driver.replies.value(driver.replies.size() - 1) != reply; ++i)
        loop.Step();
    EXPECT_EQ(line.sent,
              QList<QByteArray>({driver.frame.request, ProbeFor(8), second, driver.frame.request}));
    EXPECT_EQ(driver.replies.last(), reply);
    for (int i = 0; i + 1 < driver.replies.size(); ++i)
        EXPECT_EQ(driver.replies[i], QByteArray()) << i;
    EXPECT_EQ(loop.Stats().probes, 2);
}

// A line just opened may carry what another master asked for: a probe goes
// before the first request, and what was there accounts for nothing of ours.
TEST_F(Exchange, ALineStartedUnsureIsProbedBeforeTheFirstRequest)
{
    line.Arrive(clock.now + 2 * kMs, reply);  // left by whoever had the line
    line.Answer(0, 5 * kMs, ZeroReply(1));
    line.Answer(1, 3 * kMs, reply);
    ExchangeLoop loop = Loop();
    loop.StartUnsure();
    loop.Step();
    char probe[FX3U_READ_FRAME_LENGTH];
    Fx3uReadFrame(probe, FX3U_D0_READ_ADDRESS, 1);
    EXPECT_EQ(line.sent,
              QList<QByteArray>({QByteArray(probe, FX3U_READ_FRAME_LENGTH), driver.frame.request}));
    EXPECT_EQ(driver.replies, QList<QByteArray>({reply}));
}

// A device opened again (an adapter plugged back) may carry anything: the
// step says so, and the next request waits for a probe to be answered.
TEST_F(Exchange, ALineWhoseDeviceWasOpenedAgainIsProbedBeforeTheNextRequest)
{
    line.reopenAtSend = 0;  // opened again as the first request goes out
    line.Answer(1, 3 * kMs, ZeroReply(3));
    line.Answer(2, 3 * kMs, reply);
    driver.codes = {0, 1};
    ExchangeLoop loop = Loop();
    const StepResult first = loop.Step();
    EXPECT_EQ(first.reopenedBaud, 9600);
    EXPECT_FALSE(loop.Line().InStep());
    EXPECT_EQ(loop.Step().reopenedBaud, 0);
    EXPECT_EQ(line.sent,
              QList<QByteArray>({driver.frame.request, ProbeFor(8), driver.frame.request}));
    EXPECT_EQ(driver.replies, QList<QByteArray>({QByteArray(), reply}));
}

// On a serial port at a known rate no answer can be read before the request
// and one character have crossed the line: one that is, is an earlier
// request's, and is not taken.
TEST_F(Exchange, AnAnswerTooEarlyForItsRequestIsNotTakenOnAPacedLine)
{
    struct PacedLine final : Transport {
        FakeLine &line;
        explicit PacedLine(FakeLine &l) : line(l) { }
        void DiscardInput() override { line.DiscardInput(); }
        bool Send(const QByteArray &b, QString *e) override { return line.Send(b, e); }
        bool Receive(QByteArray *into, int n, qint64 t, QString *e) override
        {
            return line.Receive(into, n, t, e);
        }
        bool Paced() const override { return true; }
    } paced(line);
    // 13 characters out and one back take 14.6 ms at 9600 baud.
    line.Answer(0, 10 * kMs, reply);
    ExchangeLoop loop(api, info, paced, clock, timing);
    driver.codes = {0};
    loop.Step();
    EXPECT_EQ(driver.replies.value(0), QByteArray());
    EXPECT_EQ(loop.Stats().tooEarly, 1);
    EXPECT_FALSE(loop.Line().InStep());  // the request is still to be accounted for
}

TEST_F(Exchange, WholeRepliesNeedNoResynchronisation)
{
    line.Answer(0, 1 * kMs, reply);
    line.Answer(1, 1 * kMs, QByteArray("\x15"));
    line.Answer(2, 1 * kMs, reply);
    ExchangeLoop loop = Loop();
    for (int i = 0; i < 3; ++i)
        loop.Step();
    EXPECT_EQ(line.sent.size(), 3);
    EXPECT_FALSE(line.sent.contains(QByteArray("\x05")));
}

// A NAK answers any request; an ACK only one whose whole answer it is (a
// write), never a read, whose answer may still come.
TEST_F(Exchange, TakesALoneNakOrAckAsTheWholeAnswer)
{
    struct Case {
        char control;
        int replyLength;
        qint64 waitedUs;
    } const cases[] = {
        {'\x15', 8, 1 * kMs},
        {'\x06', 1, 1 * kMs},
        {'\x06', 8, 200 * kMs},
    };
    for (const Case &c : cases) {
        driver.replies.clear();
        driver.frame.replyLength = c.replyLength;
        line.Arrive(clock.now + 1 * kMs, QByteArray(1, c.control));
        ExchangeLoop loop = Loop();
        loop.Step();
        EXPECT_EQ(driver.replies.value(0), QByteArray(1, c.control)) << c.replyLength;
        EXPECT_EQ(clock.now - line.sentAtUs, c.waitedUs) << c.replyLength;
    }
}

TEST_F(Exchange, WithoutATimeOutGivenWaitsAsLongAsTheLineSpeedNeeds)
{
    timing.replyTimeoutMs = 0;
    ExchangeLoop loop = Loop();
    loop.Step();
    // 9600 baud, 7E1: 10 bits, 1042 us a character; 13 + 8 characters,
    // half as much again, rounded up, plus the answer time of 200 ms: 233 ms.
    EXPECT_EQ(clock.now - line.sentAtUs, 233 * kMs);
}

TEST(ReplyTimeOut, FollowsTheLineSettings)
{
    struct Case {
        LineSettings line;
        int request;
        int reply;
        int answerMs;
        int ms;
    } const cases[] = {
        {{9600, 7, 'E', 1}, 13, 8, 200, 233},  // 21 chars * 1042 us * 1.5 = 32.8 ms
        {{19200, 7, 'E', 1}, 13, 8, 200, 217},  // 21 * 521 us * 1.5 = 16.4 ms
        {{9600, 8, 'N', 1}, 13, 8, 200, 233},  // also 10 bits
        {{9600, 8, 'E', 2}, 13, 8, 200, 240},  // 12 bits: 1250 us * 21 * 1.5 = 39.4 ms
        {{9600, 7, 'E', 1}, 13, 516, 200, 1027},  // 256 bytes: 529 * 1042 us * 1.5 = 826.8 ms
        {{115200, 7, 'E', 1}, 13, 8, 200, 203},  // 21 * 87 us * 1.5 = 2.7 ms
        {{9600, 7, 'E', 1}, 13, 8, 50, 83},  // a controller that answers within 50 ms
        // 447 * 261 us * 1.5 = 175000.5 us: rounded up as a whole, not after
        // the half microsecond is dropped.
        {{38400, 7, 'E', 1}, 13, 434, 200, 376},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DefaultReplyTimeoutMs(c.line, c.request, c.reply, c.answerMs), c.ms)
            << c.line.baud << " " << c.answerMs;
}

TEST_F(Exchange, CountsRequestsRepliesRetriesAndGiveUps)
{
    driver.codes = {1, 0, 0, 41, 1};
    for (int i = 0; i < 5; ++i)
        line.Answer(i, 1 * kMs, reply);  // every one sent on a line in step
    ExchangeLoop loop = Loop();
    QList<bool> finished;
    for (int i = 0; i < 5; ++i) {
        info.framesDone = 0;
        finished << loop.Step().finished;
    }
    EXPECT_EQ(finished, QList<bool>({true, false, false, true, true}));
    EXPECT_EQ(loop.Stats().requests, 5);
    EXPECT_EQ(loop.Stats().replies, 2);
    EXPECT_EQ(loop.Stats().retries, 2);
    EXPECT_EQ(loop.Stats().giveUps, 1);
}

// The live views tell a lost link from a moment's wait by since when the
// line is out of step, and a retry by the last reply: the loop keeps both,
// and the time of each step, which dates each good read.
TEST_F(Exchange, TellsSinceWhenTheLineIsOutOfStepAndWhetherTheLastReplyFailed)
{
    line.Answer(1, 1 * kMs, ZeroReply(3));  // the probe
    line.Answer(2, 1 * kMs, reply);
    driver.codes = {0, 1};
    ExchangeLoop loop = Loop();
    const StepResult silent = loop.Step();
    EXPECT_EQ(silent.atUs, clock.now);
    EXPECT_FALSE(loop.Stats().inStep);
    EXPECT_TRUE(loop.Stats().failing);
    // Out of step from the end of the request's time-out on.
    const qint64 fellUs = line.sentAtsUs[0] + 200 * kMs;
    EXPECT_EQ(loop.Stats().outOfStepSinceUs, fellUs);
    const StepResult answered = loop.Step();
    ASSERT_EQ(line.sent.size(), 3);
    EXPECT_EQ(answered.code, 1);
    EXPECT_EQ(answered.atUs, clock.now);
    EXPECT_GT(answered.atUs, silent.atUs);
    EXPECT_TRUE(loop.Stats().inStep);
    EXPECT_FALSE(loop.Stats().failing);
    EXPECT_EQ(loop.Stats().outOfStepSinceUs, fellUs);
}

TEST_F(Exchange, CountsFailedRepliesByKindAndTimesTheRepliesThatCame)
{
    line.Answer(0, 3 * kMs, reply);
    line.Answer(1, 2 * kMs, QByteArray("\x15"));  // NAK
    line.Answer(2, 5 * kMs,
                QByteArray("\x02"
                           "D204\x03"
                           "C0"));  // the right length, a bad checksum
    // A bad reply accounts for nothing: a probe brings the line back in step.
    line.Answer(3, 1 * kMs, ZeroReply(3));
    line.Answer(4, 1 * kMs, reply.left(5));  // cut short: the time-out passes
    line.Answer(5, 1 * kMs, ZeroReply(3));
    // and the request after it gets no answer at all
    driver.codes = {1, 0, 0, 0, 0};
    ExchangeLoop loop = Loop();
    for (int i = 0; i < 5; ++i)
        loop.Step();
    // A NAK is the controller's answer: no probe after it.
    ASSERT_EQ(line.sent.size(), 7);
    EXPECT_EQ(line.sent[2], driver.frame.request);
    EXPECT_EQ(line.sent[3], ProbeFor(8));
    const ExchangeStats &s = loop.Stats();
    EXPECT_EQ(s.faults[int(ReplyFault::Nak)], 1);
    EXPECT_EQ(s.faults[int(ReplyFault::BadFrame)], 1);
    EXPECT_EQ(s.faults[int(ReplyFault::WrongLength)], 1);
    EXPECT_EQ(s.faults[int(ReplyFault::NoReply)], 1);
    EXPECT_EQ(s.retries, 4);
    EXPECT_EQ(s.turnarounds.Count(), 2);  // the answers taken
    EXPECT_EQ(s.turnarounds.MinUs(), 2 * kMs);
    EXPECT_EQ(s.turnarounds.MaxUs(), 3 * kMs);
    EXPECT_EQ(s.probes, 2);
}

TEST(LineStats, AFailedReplyIsNamedByWhatCame)
{
    struct Case {
        QByteArray reply;
        ReplyFault fault;
    } const cases[] = {
        {QByteArray(), ReplyFault::NoReply},
        {QByteArray("\x15"), ReplyFault::Nak},
        {QByteArray("\x06"), ReplyFault::WrongLength},  // an ACK where data were due
        {QByteArray("\x02"
                    "D2"),
         ReplyFault::WrongLength},
        {QByteArray("\x15\x15"), ReplyFault::WrongLength},
        {QByteArray("\x02"
                    "D204\x03"
                    "C0"),
         ReplyFault::BadFrame},
    };
    for (const Case &c : cases)
        EXPECT_EQ(int(FaultOf(c.reply, 8)), int(c.fault)) << c.reply.toHex().constData();
}

TEST(LineStats, TurnaroundsKeepTheirExtremesAndAMedianWithinOnePercent)
{
    Turnarounds t;
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.MedianUs(), 0);
    const qint64 samples[] = {9000, 8000, 120000, 8100, 7900, 8050, 1};
    for (qint64 us : samples)
        t.Add(us);
    EXPECT_EQ(t.Count(), 7);
    EXPECT_EQ(t.MinUs(), 1);
    EXPECT_EQ(t.MaxUs(), 120000);
    EXPECT_NEAR(double(t.MedianUs()), 8050.0, 81.0);  // 1, 7900, 8000, [8050], 8100, ...
    Turnarounds one;
    one.Add(41666);
    EXPECT_EQ(one.MedianUs(), 41666);  // never outside what was seen
}

TEST_F(Exchange, AGoodReplyGivesTheNextRequestItsFullRetryAllowance)
{
    ExchangeLoop loop = Loop();
    info.failCount = 2;
    driver.codes = {0};
    loop.Step();
    EXPECT_EQ(info.failCount, 2);  // a retry keeps the driver's count
    driver.codes = {1};
    loop.Step();
    EXPECT_EQ(info.failCount, 0);
}

TEST_F(Exchange, AnExchangeOfTwoFramesEndsWithItsSecondAndKeepsItsFirstItem)
{
    info.framesPerExchange = 2;
    driver.frame.item.area = QStringLiteral("SD");
    driver.frame.item.start = 250;
    driver.frame.item.count = 10;
    ExchangeLoop loop = Loop();
    const StepResult first = loop.Step();
    driver.frame.item.start = 256;  // the second frame names element 256
    const StepResult second = loop.Step();
    EXPECT_FALSE(first.finished);
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(second.item.start, 250);
}

TEST_F(Exchange, NothingToSendIsIdleAndTouchesNoLine)
{
    driver.pending = false;
    ExchangeLoop loop = Loop();
    EXPECT_EQ(loop.Step().kind, StepResult::Idle);
    EXPECT_TRUE(line.log.isEmpty());
    EXPECT_EQ(loop.Stats().requests, 0);
}

// The driver raises cycleDone one exchange after the last block of a pass:
// the pass is the time of the last `blocks` exchanges.
TEST_F(Exchange, TimesAPassOverTheExchangesOfItsBlocks)
{
    for (int i = 0; i < 4; ++i)
        line.Answer(i, (i + 1) * kMs, reply);
    ExchangeLoop loop = Loop();
    loop.SetPassBlocks(3);
    for (int i = 0; i < 4; ++i) {
        driver.raiseCycleDone = i == 3;
        info.framesDone = 0;
        loop.Step();
    }
    EXPECT_EQ(loop.Stats().passes, 1);
    EXPECT_EQ(loop.Stats().lastPassUs, (2 + 3 + 4) * kMs);
}

// From the read that completed a reply to the next request: the driver's
// work in DataCom and ComCommunication. No sample across an idle turn or
// after a reply that did not come in whole.
TEST_F(Exchange, MeasuresTheHostsTurnaroundBetweenWholeReplies)
{
    driver.clock = &clock;
    driver.workUs = 7;
    for (int i = 0; i < 3; ++i)
        line.Answer(i, 1 * kMs, reply);
    line.Answer(3, 1 * kMs, reply.left(4));  // cut short: the time-out ends it
    line.Answer(4, 1 * kMs, reply);
    ExchangeLoop loop = Loop();
    for (int i = 0; i < 3; ++i)
        loop.Step();
    driver.pending = false;
    loop.Step();  // idle
    driver.pending = true;
    driver.codes = {1, 0, 1};
    loop.Step();
    loop.Step();  // after the time-out: a probe first
    const Histogram &h = loop.HostTurnaround();
    EXPECT_EQ(h.Count(), 2);
    EXPECT_EQ(h.Quantile(0.5), 14);
    EXPECT_EQ(h.Max(), 14);
}

// Work such as taking the live output's values is done while a request is
// out, told how long its reply needs at the least; never when nothing is sent.
TEST_F(Exchange, GivesTheTimeARequestIsOutToOtherWork)
{
    QList<qint64> quiet;
    line.Answer(0, 1 * kMs, reply);
    ExchangeLoop loop = Loop();
    loop.SetWhileWaiting([&](qint64 quietUs) {
        quiet << quietUs;
        line.log << QStringLiteral("work");
    });
    loop.Step();
    EXPECT_EQ(line.log, QStringList({"send", "work"}));
    EXPECT_EQ(quiet, QList<qint64>({8 * kCharUs}));
    EXPECT_EQ(driver.replies.value(0), reply);
    driver.pending = false;
    loop.Step();
    EXPECT_EQ(quiet.size(), 1);
}

TEST(Histogram, QuantilesAreExactToTheMicrosecond)
{
    Histogram h;
    EXPECT_EQ(h.Quantile(0.5), 0);
    for (int us = 1; us <= 100; ++us)
        h.Add(us);
    h.Add(250000);  // beyond the bins: counted in the last, kept as the maximum
    EXPECT_EQ(h.Count(), 101);
    EXPECT_EQ(h.Quantile(0.5), 51);
    EXPECT_EQ(h.Quantile(0.99), 100);
    EXPECT_EQ(h.Quantile(1.0), Histogram::kBins - 1);
    EXPECT_EQ(h.Max(), 250000);
    h.Add(-3);  // a clock that stepped back counts as 0
    EXPECT_EQ(h.Quantile(0.0), 0);
}

TEST_F(Exchange, SeesAFullPassAndLowersCycleDoneAgain)
{
    driver.raiseCycleDone = true;
    line.Arrive(clock.now + 7 * kMs, reply);
    ExchangeLoop loop = Loop();
    loop.Step();
    EXPECT_EQ(info.cycleDone, 0);
    EXPECT_EQ(loop.Stats().passes, 1);
    EXPECT_EQ(loop.Stats().lastPassUs, 7 * kMs);
}

namespace {

ExchangeItem Block(const char *area, int start, int count)
{
    ExchangeItem e;
    e.area = QLatin1String(area);
    e.start = start;
    e.count = count;
    return e;
}

Variable Var(const char *area, int number, int count)
{
    return fxtest::VariableOf(area, number, count);
}

}  // namespace

TEST(ReadStates, SpansAreInTheUnitsOfTheirGroup)
{
    struct Case {
        Span span;
        const char *group;
        qint64 first;
        qint64 end;
    } const cases[] = {
        {SpanOfBlock(Block("M", 8, 2)), "M", 8, 24},  // bytes of bits
        {SpanOfBlock(Block("D_bit", 10, 2)), "D", 10, 12},  // read as words
        {SpanOfBlock(Block("32CV", 3, 3)), "32CV", 3, 5},  // reads count - 1 counters
        {SpanOfBlock(Block("SD", 250, 10)), "SD", 250, 260},
        {SpanOfVariable(Var("D_bit", 163, 1)), "D", 10, 11},
        {SpanOfVariable(Var("D_bit", 175, 2)), "D", 10, 12},  // bit 15 and the next word's bit 0
        {SpanOfVariable(Var("32CV", 3, 2)), "32CV", 3, 5},
        {SpanOfVariable(Var("X", 8, 8)), "X", 8, 16},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.span.group, QLatin1String(c.group));
        EXPECT_EQ(c.span.first, c.first) << c.group;
        EXPECT_EQ(c.span.end, c.end) << c.group;
    }
}

namespace {

// A read request of `bytes` bytes as the driver hands it out; the address
// digits do not matter here.
QByteArray ReadRequest(int bytes)
{
    return QByteArray("\x02"
                      "E000000")
           + QByteArray::number(bytes, 16).rightJustified(2, '0').toUpper()
           + QByteArray("\x03"
                        "00");
}

// One step of the loop over the read list: a frame of `bytes` bytes from
// `frameStart`, serving `block`.
StepResult ReadStep(const ExchangeItem &block, int frameStart, int bytes, int code, bool finished)
{
    StepResult r;
    r.kind = StepResult::Exchanged;
    r.item = block;
    r.frameItem = block;
    r.frameItem.start = frameStart;
    r.request = ReadRequest(bytes);
    r.code = code;
    r.finished = finished;
    return r;
}

StepResult Answered(const ExchangeItem &block, int bytes)
{
    return ReadStep(block, block.start, bytes, 1, true);
}

StepResult GivenUp(const ExchangeItem &block, int bytes)
{
    return ReadStep(block, block.start, bytes, 41, true);
}

}  // namespace

TEST(ReadStates, TheByteCountComesFromTheRequestFrame)
{
    struct Case {
        QByteArray request;
        int bytes;
    } const cases[] = {
        {QByteArray("\x02"
                    "E0040C802\x03"
                    "E9"),
         2},  // D100
        {QByteArray("\x02"
                    "E0600140"
                    "6\x03"
                    "D9"),
         6},  // R10, extension read
        {ReadRequest(255), 255},
        {QByteArray("\x02"
                    "E10400002"
                    "3412\x03"
                    "99"),
         -1},  // a word write
        {QByteArray("\x02"
                    "E7050C\x03"
                    "57"),
         -1},  // a force
        {QByteArray("\x02"
                    "E0040C8"),
         -1},  // cut short
        {QByteArray(), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RequestedBytes(c.request), c.bytes) << c.request.toHex().constData();
}

TEST(ReadStates, ARequestCoversItsOwnStartAndTheBytesItAsksFor)
{
    struct Case {
        Span span;
        const char *group;
        qint64 first;
        qint64 end;
    } const cases[] = {
        {SpanOfRequest(Block("M", 3071, 2), 1), "M", 3064, 3072},  // cut at the map's end
        {SpanOfRequest(Block("X", 8, 1), 2), "X", 8, 24},
        {SpanOfRequest(Block("D_bit", 10, 2), 4), "D", 10, 12},  // words
        {SpanOfRequest(Block("32CV", 3, 2), 4), "32CV", 3, 4},
        {SpanOfRequest(Block("SD", 256, 10), 8), "SD", 256, 260},  // second of a split read
        {SpanOfRequest(Block("R", 10, 3), 6), "R", 10, 13},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.span.group, QLatin1String(c.group));
        EXPECT_EQ(c.span.first, c.first) << c.group;
        EXPECT_EQ(c.span.end, c.end) << c.group;
    }
}

TEST(ReadStates, AVariableIsOkOnlyWhenEveryElementWasAnsweredAndGivenUpWhenItsLastReadWas)
{
    ReadStates states;
    states.Reset(2);
    const Variable d = Var("D", 30, 4);
    EXPECT_EQ(states.StateOf(d), VarState::Pending);
    states.Note(Answered(Block("D", 0, 32), 64));
    EXPECT_EQ(states.StateOf(d), VarState::Pending);  // D32 and D33 not yet
    EXPECT_EQ(states.StateOf(Var("D", 0, 30)), VarState::Ok);
    states.Note(GivenUp(Block("D", 32, 32), 64));
    EXPECT_EQ(states.StateOf(d), VarState::GivenUp);
    EXPECT_EQ(states.StateOf(Var("D", 0, 1)), VarState::Ok);
    EXPECT_EQ(states.StateOf(Var("D_bit", 16 * 40, 1)), VarState::GivenUp);
    EXPECT_EQ(states.StateOf(Var("R", 30, 1)), VarState::Pending);  // another area
    states.Note(Answered(Block("D", 32, 32), 64));
    EXPECT_EQ(states.StateOf(d), VarState::Ok);
    states.Reset(2);
    EXPECT_EQ(states.StateOf(d), VarState::Pending);
}

TEST(ReadStates, ElementsNoRequestCoversAreNotReadableOnceEveryBlockHadItsTurn)
{
    // M3071:2 and M3072:8 merge into one block of two bytes, whose request
    // the driver cuts to the byte of M3064 to M3071.
    ReadStates states;
    states.Reset(2);
    const ExchangeItem block = Block("M", 3071, 2);
    const Variable m3071 = Var("M", 3071, 2), m3072 = Var("M", 3072, 8);
    states.Note(Answered(block, 1));
    EXPECT_FALSE(states.RequestsKnown());
    EXPECT_EQ(states.StateOf(m3071), VarState::Pending);
    EXPECT_EQ(states.StateOf(m3072), VarState::Pending);
    states.Note(StepResult());  // a block the driver sends nothing for
    EXPECT_TRUE(states.RequestsKnown());
    EXPECT_EQ(states.StateOf(m3071), VarState::NotReadable);
    EXPECT_EQ(states.StateOf(m3072), VarState::NotReadable);
    EXPECT_EQ(states.StateOf(Var("M", 3064, 8)), VarState::Ok);
    EXPECT_EQ(states.UnrequestedOf(m3071), 1);
    EXPECT_EQ(states.UnrequestedOf(m3072), 8);
    EXPECT_EQ(states.UnrequestedOf(Var("M", 3064, 8)), 0);
    EXPECT_TRUE(UnreadableNote(m3071, 1).contains(QStringLiteral("1 of its 2 bits")));
}

TEST(ReadStates, AGivenUpSplitReadLeavesWhatItsSecondFrameCoversUndecided)
{
    // SD250 with 10 registers: 250..255 in one frame, 256..259 in another.
    ReadStates states;
    states.Reset(1);
    const ExchangeItem block = Block("SD", 250, 10);
    const Variable upper = Var("SD", 256, 4), all = Var("SD", 250, 10);
    states.Note(GivenUp(block, 12));  // the first frame: the second never went out
    EXPECT_FALSE(states.RequestsKnown());
    EXPECT_EQ(states.StateOf(upper), VarState::GivenUp);
    states.Note(ReadStep(block, 250, 12, 1, false));
    EXPECT_EQ(states.StateOf(all), VarState::GivenUp);  // the upper part is still from before
    states.Note(ReadStep(block, 256, 8, 0, false));  // a failed reply, to be sent again
    EXPECT_EQ(states.StateOf(all), VarState::GivenUp);
    states.Note(ReadStep(block, 256, 8, 1, true));
    EXPECT_TRUE(states.RequestsKnown());
    EXPECT_EQ(states.StateOf(all), VarState::Ok);
}

// The image holds a value for every element, read or not: a given-up
// write's value stays there until a read covers it.
TEST(ValueRows, OnlyAVariableThatWasReadShowsValues)
{
    const VarState unread[] = {VarState::Pending, VarState::GivenUp, VarState::NotReadable};
    for (VarState state : unread) {
        Variable d = Var("D", 100, 2);
        for (const ValueRow &row : RowsOf(d, QByteArray("\x07\x00\x08\x00", 4), state)) {
            EXPECT_EQ(row.decimal, QStringLiteral("-")) << qPrintable(StateName(state));
            EXPECT_EQ(row.hex, QStringLiteral("-"));
            EXPECT_EQ(row.bits, QStringLiteral("-"));
            EXPECT_EQ(row.state, StateName(state));
        }
        Variable m = Var("M", 0, 3);
        EXPECT_EQ(RowsOf(m, QByteArray("\x01\x01\x01", 3), state).value(0).bits,
                  QStringLiteral("-"));
    }
}

TEST(ValueRows, ShowBitsInAddressOrderAndRegistersAsSignedNumbers)
{
    Variable m = Var("M", 0, 5);
    m.device.text = QStringLiteral("M0:5");
    const QVector<ValueRow> bits = RowsOf(m, QByteArray("\x01\x00\x00\x01\x01", 5), VarState::Ok);
    ASSERT_EQ(bits.size(), 1);
    EXPECT_EQ(bits[0].name, QStringLiteral("M0:5"));
    EXPECT_EQ(bits[0].bits, QStringLiteral("10011"));
    EXPECT_EQ(bits[0].decimal, QStringLiteral("25"));
    EXPECT_EQ(bits[0].hex, QStringLiteral("0x19"));
    EXPECT_EQ(bits[0].state, QStringLiteral("ok"));

    Variable sd = Var("SD", 0, 2);
    sd.device.address = QStringLiteral("8000");
    const QVector<ValueRow> words = RowsOf(sd, QByteArray("\xD2\x04\xFF\xFF", 4), VarState::Ok);
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[0].name, QStringLiteral("SD8000"));
    EXPECT_EQ(words[0].decimal, QStringLiteral("1234"));
    EXPECT_EQ(words[0].hex, QStringLiteral("0x04D2"));
    EXPECT_EQ(words[0].bits, QStringLiteral("0000010011010010"));
    EXPECT_EQ(words[1].name, QStringLiteral("SD8001"));
    EXPECT_EQ(words[1].decimal, QStringLiteral("-1"));
    EXPECT_EQ(words[1].state, QStringLiteral("ok"));

    Variable c = Var("32CV", 0, 1);
    c.device.address = QStringLiteral("200");
    const QVector<ValueRow> counter = RowsOf(c, QByteArray("\xA0\x86\x01\x00", 4), VarState::Ok);
    ASSERT_EQ(counter.size(), 1);
    EXPECT_EQ(counter[0].name, QStringLiteral("32CV200"));
    EXPECT_EQ(counter[0].decimal, QStringLiteral("100000"));
    EXPECT_EQ(counter[0].hex, QStringLiteral("0x000186A0"));
}

TEST(Output, TheTableLabelsTheOrderOfTheBitsColumn)
{
    ValueRow row;
    row.name = QStringLiteral("M0:4");
    row.bits = QStringLiteral("1000");
    const QStringList lines = TableScreen(QStringLiteral("title"), {row}, {QStringLiteral("stats")},
                                          {})
                                  .split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[2].contains(QStringLiteral("bits (first..last / msb..lsb)")))
        << qPrintable(lines[2]);
    // the bits of a row start under the label
    EXPECT_EQ(lines[3].indexOf(QStringLiteral("1000")), lines[2].indexOf(QStringLiteral("bits")));
}

TEST(Output, TheTableIsForATerminalThatNoTraceRunsAcross)
{
    struct Case {
        bool plain;
        bool outIsTerminal;
        bool traceOnOutTerminal;
        bool table;
        bool notice;
    } const cases[] = {
        {false, true, false, true, false}, {false, false, false, false, false},  // a pipe or a file
        {true, true, false, false, false},  // --plain
        {false, true, true, false, true},  // --trace, both on one terminal
        {true, true, true, false, false},  // plain asked for anyway: nothing to say
    };
    for (const Case &c : cases) {
        Terminals t;
        t.outIsTerminal = c.outIsTerminal;
        t.traceOnOutTerminal = c.traceOnOutTerminal;
        QString notice;
        EXPECT_EQ(ShowsTable(c.plain, t, &notice), c.table);
        EXPECT_EQ(!notice.isEmpty(), c.notice) << qPrintable(notice);
    }
}

TEST(Trace, ShowsBytesAsHexAndAsTextWithControlCharactersNamed)
{
    EXPECT_EQ(FrameText(QByteArray("\x02"
                                   "E00\x03"
                                   "A\x15\x7F",
                                   8)),
              QStringLiteral("02 45 30 30 03 41 15 7F  <STX>E00<ETX>A<NAK><7F>"));
    EXPECT_EQ(FrameText(QByteArray()), QStringLiteral("(nothing)"));
    EXPECT_EQ(TraceLine(3012345, '>', QByteArray("\x06", 1)),
              QStringLiteral("   3.012345 > 06  <ACK>"));
}

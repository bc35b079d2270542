// SPDX-License-Identifier: MIT
// fxhost's side of the speed switch on its own: the frame, the rates, the
// options that ask for it, and when the link falls back to 9600.
#include "host/exchange/exchange.h"
#include "host/exchange/speedswitch.h"
#include "host/input/options.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace fxhost;

TEST(SpeedSwitchFrame, IsStxACodeEtxAndTheSumOverACodeAndEtx)
{
    // Worked out by hand: 0x41 + code + 0x03, two upper-case digits.
    const std::pair<int, QByteArray> cases[] = {
        {19200, QByteArray::fromHex("0241310337 35")},
        {38400, QByteArray::fromHex("0241320337 36")},
        {57600, QByteArray::fromHex("0241330337 37")},
        {115200, QByteArray::fromHex("0241350337 39")},
    };
    for (const auto &c : cases) {
        const char code = SpeedCodeOf(c.first);
        ASSERT_NE(code, 0) << c.first;
        EXPECT_EQ(SpeedSwitchFrame(code).toHex(' '), c.second.toHex(' ')) << c.first;
    }
    for (int baud : {300, 4800, 9600, 230400, 460800})
        EXPECT_EQ(SpeedCodeOf(baud), 0) << baud;
}

TEST(SpeedSwitchOptions, TakeTheFourRatesOnASerialLineOnly)
{
    const struct {
        QStringList args;
        bool ok;
        int baud;
        const char *says;
    } cases[] = {
        {{"--switch-baud", "115200", "D0"}, true, 115200, ""},
        {{"--switch-baud", "19200", "--port", "/dev/ttyUSB0", "D0"}, true, 19200, ""},
        {{"--switch-baud", "9600", "D0"}, false, 0, "19200, 38400, 57600 or 115200 only"},
        {{"--switch-baud", "fast", "D0"}, false, 0, "--switch-baud fast"},
        {{"--switch-baud", "57600", "--baud", "19200", "D0"}, false, 0, "leave --baud out"},
        {{"--switch-baud", "57600", "--tcp", "127.0.0.1:4001", "D0"}, false, 0, "needs a serial"},
        {{"--fallback-after", "0", "D0"}, false, 0, "--fallback-after must be a number from 1"},
    };
    for (const auto &c : cases) {
        HostOptions o;
        QString text;
        const ParseOutcome r = ParseOptions(QStringList {"fxhost"} + c.args, &o, &text);
        EXPECT_EQ(r == ParseOutcome::Run, c.ok) << qPrintable(c.args.join(' ')) << qPrintable(text);
        if (c.ok)
            EXPECT_EQ(o.switchBaud, c.baud);
        else
            EXPECT_TRUE(text.contains(QLatin1String(c.says))) << qPrintable(text);
    }
}

namespace {

bool IsRead(const QByteArray &request)
{
    return request.size() == FX3U_READ_FRAME_LENGTH && request.at(1) == 'E';
}

// The reply to a read: as many zero bytes as it asks for.
QByteArray ZerosReadBy(const QByteArray &read)
{
    const int count = read.mid(8, 2).toInt(nullptr, 16);
    QByteArray text = QByteArray(2 * count, '0') + '\x03';
    unsigned sum = 0;
    for (char c : text)
        sum += static_cast<unsigned char>(c);
    return '\x02' + text + QByteArray::number(sum & 0xFF, 16).rightJustified(2, '0').toUpper();
}

// A controller of the test's own behind a fake line: what it answers each
// frame with at the line's rate comes back at once; silence costs the wait.
class AnsweringLine final : public fxhost::Transport {
public:
    using Answer = QByteArray (*)(const QByteArray &frame, int baud);
    AnsweringLine(fxtest::FakeClock &clock, Answer answer) : clock_(clock), answer_(answer) { }
    void DiscardInput() override { pending_.clear(); }
    bool Send(const QByteArray &bytes, QString *) override
    {
        sent << bytes;
        pending_ += answer_(bytes, baud);
        return true;
    }
    bool Receive(QByteArray *into, int maxBytes, qint64 timeoutUs, QString *) override
    {
        if (pending_.isEmpty()) {
            clock_.now += timeoutUs;
            return true;
        }
        const int n = qMin(maxBytes, pending_.size());
        into->append(pending_.left(n));
        pending_.remove(0, n);
        return true;
    }
    bool SetBaud(int rate, QString *) override
    {
        bauds << rate;
        baud = rate;
        return true;
    }
    QList<QByteArray> sent;
    QList<int> bauds;
    int baud = 9600;

private:
    fxtest::FakeClock &clock_;
    Answer answer_;
    QByteArray pending_;
};

// Every ENQ and switch frame acknowledged, and a read (the loop's probes)
// answered with as many zero bytes as it asks for.
QByteArray AcknowledgeAll(const QByteArray &frame, int)
{
    return IsRead(frame) ? ZerosReadBy(frame) : QByteArray(1, '\x06');
}

fxhost::StepResult GivenUp()
{
    fxhost::StepResult r;
    r.kind = fxhost::StepResult::Exchanged;
    r.finished = true;
    r.code = FX3U_RESULT_BAD_REPLY;
    return r;
}

}  // namespace

// The link goes back to 9600 and switches again after exactly N exchanges in
// a row given up at the new rate; a good one between starts the count anew.
TEST(SpeedControl, FallsBackAfterExactlyTheGivenNumberOfGiveUpsInARow)
{
    for (int n : {1, 2, 3, 7}) {
        fxtest::FakeClock clock;
        AnsweringLine line(clock, AcknowledgeAll);
        fxhost::DriverApi api;
        ComInfo info {};
        fxhost::LinkTiming timing;
        fxhost::ExchangeLoop loop(api, info, line, clock, timing);
        fxhost::SpeedSettings settings;
        settings.baud = 115200;
        settings.giveUpsBeforeFallback = n;
        fxhost::SpeedControl speed(loop, clock, timing.line, settings);
        EXPECT_EQ(speed.Start(), QStringLiteral("line speed: switched to 115200 baud"));
        const int sentAtStart = line.sent.size();

        fxhost::StepResult good;
        good.kind = fxhost::StepResult::Exchanged;
        good.finished = true;
        good.code = 1;
        for (int i = 0; i < n - 1; ++i)
            EXPECT_TRUE(speed.After(GivenUp()).isEmpty()) << n;
        EXPECT_TRUE(speed.After(good).isEmpty());  // the count starts again
        for (int i = 0; i < n - 1; ++i)
            EXPECT_TRUE(speed.After(GivenUp()).isEmpty()) << n;
        EXPECT_EQ(line.sent.size(), sentAtStart) << n;

        const QString note = speed.After(GivenUp());
        const QString what = n == 1 ? QStringLiteral("an exchange")
                                    : QStringLiteral("%1 exchanges in a row").arg(n);
        EXPECT_EQ(note, QStringLiteral("line speed: %1 given up at 115200 baud; switched to 115200 "
                                       "baud again")
                            .arg(what));
        EXPECT_GT(line.sent.size(), sentAtStart) << n;
        EXPECT_EQ(line.bauds.mid(line.bauds.size() - 2), QList<int>({9600, 115200})) << n;
    }
}

namespace {

// ENQ answered with ACK and reads at 9600 only, and the switch frame never:
// lost on the line, or a port that did not hear it.
QByteArray AnswerAt9600Only(const QByteArray &frame, int baud)
{
    if (baud == 9600 && IsRead(frame))
        return ZerosReadBy(frame);
    if (baud == 9600 && frame == QByteArray(1, '\x05'))
        return QByteArray(1, '\x06');
    return QByteArray();
}

}  // namespace

// ENQ is answered but the switch frame is not: the port is not known to have
// changed its rate, so the line stays at 9600 (after one ENQ at each rate a
// switched port may hold) and the note says so, not that it switched or was
// refused.
TEST(SpeedControl, AnUnansweredSwitchFrameKeeps9600AndSaysSo)
{
    for (int rate : {19200, 57600, 115200}) {
        fxtest::FakeClock clock;
        AnsweringLine line(clock, AnswerAt9600Only);
        fxhost::DriverApi api;
        ComInfo info {};
        fxhost::LinkTiming timing;
        fxhost::ExchangeLoop loop(api, info, line, clock, timing);
        fxhost::SpeedSettings settings;
        settings.baud = rate;
        fxhost::SpeedControl speed(loop, clock, timing.line, settings);
        EXPECT_EQ(speed.Start(),
                  QStringLiteral("line speed: the switch to %1 baud was not answered; staying at "
                                 "9600")
                      .arg(rate));
        EXPECT_EQ(speed.Baud(), 9600) << rate;
        EXPECT_EQ(line.baud, 9600) << rate;
        EXPECT_EQ(line.sent.count(SpeedSwitchFrame(SpeedCodeOf(rate))), 1) << rate;
        // Nothing changes until exchanges are given up.
        EXPECT_TRUE(speed.After(GivenUp()).isEmpty()) << rate;
        EXPECT_EQ(line.baud, 9600) << rate;
    }
}

namespace {

struct RateLog final : fxhost::FrameObserver {
    void Sent(qint64, const QByteArray &) override { }
    void Received(qint64, qint64, const QByteArray &, int, int) override { }
    void Discarded(qint64, qint64, const QByteArray &) override { }
    void Noted(qint64, qint64, const QByteArray &, const QString &) override { }
    void RateChanged(qint64, int baud) override { rates << baud; }
    QList<int> rates;
};

}  // namespace

// The observer (the capture, the trace) hears of a change of rate once, when
// the port's rate changed: not of the return to the 9600 it already ran at
// before the switch frame, nor twice of the new rate. A fallback is two
// changes, there and back.
TEST(SpeedControl, TellsEachChangeOfRateOnce)
{
    fxtest::FakeClock clock;
    AnsweringLine line(clock, AcknowledgeAll);
    fxhost::DriverApi api;
    ComInfo info {};
    fxhost::LinkTiming timing;
    RateLog log;
    fxhost::ExchangeLoop loop(api, info, line, clock, timing, &log);
    fxhost::SpeedSettings settings;
    settings.baud = 38400;
    settings.giveUpsBeforeFallback = 1;
    fxhost::SpeedControl speed(loop, clock, timing.line, settings, &log);
    EXPECT_EQ(speed.Start(), QStringLiteral("line speed: switched to 38400 baud"));
    EXPECT_EQ(log.rates, QList<int>({38400}));
    EXPECT_FALSE(speed.After(GivenUp()).isEmpty());
    EXPECT_EQ(log.rates, QList<int>({38400, 9600, 38400}));
}

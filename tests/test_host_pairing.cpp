// SPDX-License-Identifier: MIT
// Replies on this line do not name their request, so a reply that comes late
// must never pass for the answer to the next one. fxhost with the real driver
// against a controller that answers late by a chosen amount, on a clock of the
// test's own, over a table: each line; up to five answer times late, and an
// answer time set too small; a controller that queues or one deaf while busy;
// none to a third of the frames lost. Whatever the delay, every value shown
// "ok" is the controller's and every write reported finished is in its
// memory; once the answer time has learned the delay, all is read and written.
#include "host/driver/completion.h"
#include "host/driver/driverlib.h"
#include "host/exchange/exchange.h"
#include "host/exchange/writes.h"
#include "host/input/devicetext.h"
#include "host/input/variables.h"
#include "host/line/outstanding.h"
#include "host/line/trackedline.h"
#include "host/program/runner.h"
#include "host/views/trace.h"
#include "sim/controller.h"
#include "sim/devicetext.h"
#include "sim/memory.h"
#include "support/fake_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <random>

using namespace fxhost;
using fxtest::FakeClock;

namespace {

// How a controller treats a request that comes while it is still answering.
enum class Busy {
    Queues,  // takes it after the answer it is busy with, as a receive buffer would
    Deaf,  // loses it, as a strictly half-duplex port would
};

// A controller behind a line of the test's own. It answers each request
// `delayUs` after it took it. A share of the frames is lost on the line, each
// way: a request the controller never heard, or a reply after it did the
// write.
class LateController final : public Transport {
public:
    LateController(FakeClock &clock, fxsim::Memory &memory, qint64 delayUs, qint64 charUs,
                   double loss, Busy busy, bool serial)
        : clock_(clock), controller_(memory), delayUs_(delayUs), charUs_(charUs), loss_(loss),
          busy_(busy), serial_(serial)
    {
    }
    // A serial port at a known rate; a gateway over TCP is not.
    bool Paced() const override { return serial_; }

    void DiscardInput() override
    {
        while (!arrivals_.empty() && arrivals_.front().atUs <= clock_.now)
            arrivals_.pop_front();
    }
    // After this many sends the line is gone, or the program is asked to stop.
    int sendsBeforeFailure = -1;
    int sendsBeforeStop = -1;
    volatile std::sig_atomic_t *stop = nullptr;

    // Told of every frame as it goes out, before the controller hears it;
    // with whether an answer is still on its way to the host.
    std::function<void(const QByteArray &bytes, bool answerOnItsWay)> onSend;

    bool Send(const QByteArray &bytes, QString *error) override
    {
        if (onSend)
            onSend(bytes, !arrivals_.empty());
        if (sendsBeforeFailure >= 0 && sends_ == sendsBeforeFailure) {
            *error = QStringLiteral("the line is gone");
            return false;
        }
        if (stop && ++sends_ > sendsBeforeStop)
            *stop = 1;
        else if (!stop)
            ++sends_;
        const qint64 inUs = clock_.now + bytes.size() * charUs_;
        if ((inUs < busyUntilUs_ && busy_ == Busy::Deaf) || Lost())
            return true;  // not heard
        const qint64 takenUs = qMax(inUs, busyUntilUs_);
        const std::string answer = controller_.Answer(bytes.toStdString());
        const qint64 outUs = takenUs + delayUs_;
        busyUntilUs_ = outUs + qint64(answer.size()) * charUs_;
        if (answer.empty() || Lost())
            return true;
        // Byte by byte, each when the line has carried it.
        for (size_t i = 0; i < answer.size(); ++i)
            arrivals_.push_back({outUs + qint64(i + 1) * charUs_, answer[i]});
        return true;
    }
    bool Receive(QByteArray *into, int maxBytes, qint64 timeoutUs, QString *) override
    {
        if (arrivals_.empty() || arrivals_.front().atUs > clock_.now + timeoutUs) {
            clock_.now += timeoutUs;
            return true;
        }
        clock_.now = qMax(clock_.now, arrivals_.front().atUs);
        while (maxBytes-- > 0 && !arrivals_.empty() && arrivals_.front().atUs <= clock_.now) {
            into->append(arrivals_.front().byte);
            arrivals_.pop_front();
        }
        return true;
    }

private:
    struct Arrival {
        qint64 atUs;
        char byte;
    };
    bool Lost() { return draw_(random_) < loss_; }
    FakeClock &clock_;
    fxsim::Controller controller_;
    qint64 delayUs_;
    qint64 charUs_;
    double loss_;
    Busy busy_;
    bool serial_;
    qint64 busyUntilUs_ = 0;
    int sends_ = 0;
    std::deque<Arrival> arrivals_;
    std::mt19937 random_ {7};
    std::uniform_real_distribution<double> draw_ {0.0, 1.0};
};

// Far apart, so that each is a block of its own, and all of one reply length.
const char *const kRegisters[] = {"D0", "D100", "D500", "D900", "R0", "R500"};

// Unlike the others of its run and the run before: a value read for the
// wrong register cannot pass.
int ValueAt(int index, int run = 0)
{
    return 1000 + 111 * index + 7 * (run % 1000);
}

struct HostRun {
    QVector<QJsonObject> lines;
    QString err;
    int status = -1;
};

struct Line {
    const char *name;
    int baud;
    bool serial;
};

const Line kLines[] = {{"9600 baud", 9600, true},
                       {"115200 baud", 115200, true},
                       {"TCP behind a gateway", 9600, false}};

// The settings swept, each over the lateness it is meant for.
struct Settings {
    const char *name;
    int answerMs;
    int timeoutMs;  // 0: the default, from the answer time and the characters
    // Late by this much, in answer times of the default.
    double fromAnswers;
    double toAnswers;
};

const Settings kSettings[] = {
    {"the defaults", kDefaultAnswerMs, 0, 0.0, 5.0},
    // Shorter than the answer time, as --timeout allows.
    {"a time-out of half the answer time", kDefaultAnswerMs, kDefaultAnswerMs / 2, 0.0, 5.0},
    // --answer-ms too small for this controller: 100 to 250 ms late.
    {"an answer time of 50 ms", 50, 0, 0.5, 1.25},
};

constexpr int kSteps = 20;
constexpr int kEdgeSteps = 12;
constexpr qint64 kEdgeMarginUs = 10000;

constexpr double kLosses[] = {0.0, 0.2, 0.3};
constexpr Busy kBusy[] = {Busy::Queues, Busy::Deaf};

struct Sweep {
    const Line &line;
    const Settings &settings;
    // fxhost's time-out of a register read as the run starts: 13 characters
    // out, 8 back.
    qint64 ReadTimeOutUs() const
    {
        const LineSettings l {line.baud, 7, 'E', 1};
        return 1000
               * qint64(settings.timeoutMs > 0
                            ? settings.timeoutMs
                            : DefaultReplyTimeoutMs(l, 13, 8, settings.answerMs));
    }
    // Evenly over the setting's range, and closely from just before the
    // earlier of the answer time and the time-out to just after the later:
    // between the two an answer is late by one and in time by the other.
    QVector<qint64> DelaysUs() const
    {
        QVector<qint64> delays;
        const double answerUs = kDefaultAnswerMs * 1000.0;
        const double from = settings.fromAnswers * answerUs;
        const double to = settings.toAnswers * answerUs;
        for (int step = 0; step <= kSteps; ++step)
            delays << qint64(from + (to - from) * step / kSteps);
        const qint64 setUs = qint64(settings.answerMs) * 1000;
        const double edgeFrom = double(qMin(setUs, ReadTimeOutUs()) - kEdgeMarginUs);
        const double edgeTo = double(qMax(setUs, ReadTimeOutUs()) + kEdgeMarginUs);
        for (int step = 0; step <= kEdgeSteps; ++step)
            delays << qint64(edgeFrom + (edgeTo - edgeFrom) * step / kEdgeSteps);
        return delays;
    }
};

QVector<Sweep> Sweeps()
{
    QVector<Sweep> sweeps;
    for (const Line &l : kLines) {
        for (const Settings &s : kSettings)
            sweeps.append({l, s});
    }
    return sweeps;
}

QString Where(const Sweep &s, Busy busy, double loss, qint64 delayUs)
{
    return QStringLiteral("%1, %2 (read time-out %3 ms), %4, %5 % lost, %6 ms late")
        .arg(QLatin1String(s.line.name), QLatin1String(s.settings.name))
        .arg(s.ReadTimeOutUs() / 1000)
        .arg(busy == Busy::Queues ? QStringLiteral("queueing") : QStringLiteral("deaf while busy"))
        .arg(int(loss * 100))
        .arg(double(delayUs) / 1000.0);
}

constexpr int kWrites = 30;
constexpr int kFirstWritten = 200;

// What one run of fxhost meets: its line, its settings and its controller.
struct HostSetup {
    QStringList writes;
    int baud = 9600;
    bool serial = true;
    int answerMs = kDefaultAnswerMs;
    int timeoutMs = 0;  // 0: the default
    qint64 delayUs = 0;
    double loss = 0.0;
    Busy busy = Busy::Queues;
    // Runs of fxhost --once on the same loop before the one reported: the
    // answer time they learned holds for it.
    int warmUps = 0;
    std::function<void(LateController &)> prepare;
    bool live = false;  // the live view instead of --once, until the line fails
};

class Pairing : public ::testing::Test {
protected:
    void SetUp() override { SetRegisters(0); }

    void SetRegisters(int run)
    {
        for (int i = 0; i < int(std::size(kRegisters)); ++i) {
            std::string area;
            int number = 0;
            ASSERT_TRUE(fxsim::ParseDevice(kRegisters[i], &area, &number));
            memory_.Set(area, number, uint32_t(ValueAt(i, run)));
        }
    }

    // fxhost --once --json with these writes and the registers.
    HostRun RunOnce(const HostSetup &s)
    {
        // A fresh driver for each run, as for each run of fxhost.
        QString loadError;
        library_.reset();
        library_ = DriverLibrary::Load(QStringLiteral(FX_DRIVER_PATH), &loadError);
        EXPECT_TRUE(library_) << qPrintable(loadError);
        if (!library_)
            return HostRun();
        const DriverApi &api = library_->Api();
        info_ = ComInfo {};
        info_.blockSize = 32;
        info_.retryLimit = 2;
        info_.runMode = 2;
        info_.hostTag = 1;
        api.setComInfo(&info_);
        api.registCallBackFuncIntf(&NoteCompletion, 0);
        TakeCompletions();

        QVector<Variable> variables;
        for (const char *text : kRegisters) {
            Variable v;
            QString error;
            EXPECT_TRUE(ParseDeviceText(QLatin1String(text), &v.device, &error));
            EXPECT_TRUE(ResolveDevice(api, v.device, 0, &v.number).isEmpty());
            variables << v;
        }
        QVector<WriteJob> jobs;
        for (const QString &text : s.writes) {
            WriteJob job;
            QString error;
            EXPECT_TRUE(ParseWriteText(text, &job.write, &error));
            EXPECT_TRUE(ResolveDevice(api, job.write.device, 0, &job.number).isEmpty());
            jobs << job;
        }

        LinkTiming timing;
        timing.line = LineSettings {s.baud, 7, 'E', 1};
        timing.replyTimeoutMs = s.timeoutMs;
        timing.answerMs = s.answerMs;
        // A gateway hands the reply over at once: no character time.
        const qint64 charUs = s.serial ? WholeCharTimeUs(timing.line) : 0;
        LateController line(clock_, memory_, s.delayUs, charUs, s.loss, s.busy, s.serial);
        if (s.prepare)
            s.prepare(line);
        // FX_PAIRING_TRACE=1 shows every frame of every run, to see a failure.
        FrameTrace trace(stderr, clock_.now);
        ExchangeLoop loop(api, info_, line, clock_, timing,
                          qEnvironmentVariableIsSet("FX_PAIRING_TRACE") ? &trace : nullptr);
        // The rule that keeps replies paired: a driver's frame goes out only
        // when nothing sent is outstanding, which holds only when no answer
        // is on its way; out of step, only a probe goes out, of a length no
        // outstanding frame expects. The first frame that breaks it is told.
        QString broken;
        line.onSend = [&](const QByteArray &bytes, bool answerOnItsWay) {
            const TrackedLine &tracked = loop.Line();
            char probe[FX3U_READ_FRAME_LENGTH];
            Fx3uReadFrame(probe, FX3U_D0_READ_ADDRESS, ProbeBytesFor(tracked.Pending()));
            const bool isProbe = bytes == QByteArray(probe, FX3U_READ_FRAME_LENGTH);
            QString why;
            if (answerOnItsWay && tracked.InStep())
                why = QStringLiteral("in step while an answer is on its way");
            else if (!tracked.InStep() && !isProbe)
                why = QStringLiteral("not a probe while %1 frames are outstanding")
                          .arg(tracked.Pending().Size());
            if (!why.isEmpty() && broken.isEmpty())
                broken =
                    QStringLiteral("%1 us: %2 sent %3").arg(clock_.now).arg(FrameText(bytes), why);
        };
        // As fxhost does once the port is open.
        loop.StartUnsure();
        RunConfig config;
        config.once = !s.live;
        config.format = Format::Json;
        HostRun run;
        for (int i = 0; i <= s.warmUps; ++i) {
            FILE *out = std::tmpfile();
            FILE *err = std::tmpfile();
            Runner runner(api, loop, clock_, &stop_, out, err);
            run = HostRun();
            run.status = runner.Run(variables, i < s.warmUps ? QVector<WriteJob>() : jobs, config);
            std::rewind(out);
            std::rewind(err);
            char buffer[4096];
            while (std::fgets(buffer, sizeof buffer, err))
                run.err += QString::fromUtf8(buffer);
            while (std::fgets(buffer, sizeof buffer, out))
                run.lines << QJsonDocument::fromJson(buffer).object();
            std::fclose(out);
            std::fclose(err);
        }
        EXPECT_TRUE(broken.isEmpty())
            << s.delayUs << " us late, " << int(s.loss * 100) << " % lost: " << qPrintable(broken);
        return run;
    }

    uint32_t InMemory(const QString &device)
    {
        std::string area;
        int number = 0;
        EXPECT_TRUE(fxsim::ParseDevice(device.toStdString(), &area, &number));
        return memory_.Get(area, number).value_or(0xFFFFFFFF);
    }

    // Every case of the table: each line, each setting over its lateness,
    // each controller, each loss.
    struct SweepCase {
        const Sweep &sweep;
        Busy busy;
        double loss;
        qint64 delayUs;
        int run;  // its number, for values of its own
        QString where;
    };

    void ForEachCase(const std::function<void(const SweepCase &)> &check)
    {
        int run = 0;
        for (const Sweep &sweep : Sweeps()) {
            for (Busy busy : kBusy) {
                for (double loss : kLosses) {
                    for (qint64 delayUs : sweep.DelaysUs()) {
                        check(
                            {sweep, busy, loss, delayUs, ++run, Where(sweep, busy, loss, delayUs)});
                    }
                }
            }
        }
    }

    HostSetup SetupOf(const SweepCase &c)
    {
        SetRegisters(c.run);
        HostSetup s;
        s.baud = c.sweep.line.baud;
        s.serial = c.sweep.line.serial;
        s.answerMs = c.sweep.settings.answerMs;
        s.timeoutMs = c.sweep.settings.timeoutMs;
        s.delayUs = c.delayUs;
        s.loss = c.loss;
        s.busy = c.busy;
        return s;
    }

    // Writes of values of this run only, to registers cleared before it: a
    // write that never landed cannot pass for one that did.
    QStringList WritesOf(const SweepCase &c)
    {
        QStringList writes;
        for (int i = 0; i < kWrites; ++i) {
            memory_.Set("D", kFirstWritten + i, 0);
            writes << QStringLiteral("D%1=%2")
                          .arg(kFirstWritten + i)
                          .arg(1 + (c.run * kWrites + i) % 30000);
        }
        return writes;
    }

    // Every register shown "ok" holds the value shown, in the controller.
    int ExpectOkValuesAreTheControllers(const HostRun &run, const QString &where)
    {
        int ok = 0;
        for (const QJsonObject &o : run.lines) {
            const QString name = o.value("name").toString();
            if (o.value("state").toString() != QLatin1String("ok"))
                continue;
            ++ok;
            EXPECT_EQ(o.value("values").toArray().at(0).toInt(), int(InMemory(name)))
                << qPrintable(where) << ": " << qPrintable(name);
        }
        return ok;
    }

    // Every write reported finished is in the controller, and every write
    // is reported.
    int ExpectFinishedWritesAreTheControllers(const HostRun &run, const QStringList &writes,
                                              const QString &where)
    {
        int finished = 0;
        int reported = 0;
        for (const QJsonObject &o : run.lines) {
            const QString write = o.value("write").toString();
            if (write.isEmpty())
                continue;
            ++reported;
            if (o.value("outcome").toString() != QLatin1String("finished"))
                continue;
            ++finished;
            const QStringList parts = write.split(QLatin1Char('='));
            EXPECT_EQ(int(InMemory(parts[0])), parts[1].toInt())
                << qPrintable(where) << ": " << qPrintable(write);
        }
        EXPECT_EQ(reported, writes.size()) << qPrintable(where);
        return finished;
    }

    std::unique_ptr<DriverLibrary> library_;
    ComInfo info_ {};
    FakeClock clock_;
    fxsim::Memory memory_;
    volatile std::sig_atomic_t stop_ = 0;
};

}  // namespace

TEST_F(Pairing, EveryValueShownOkIsTheControllersAtAnyDelay)
{
    ForEachCase([this](const SweepCase &c) {
        const HostRun run = RunOnce(SetupOf(c));
        const int ok = ExpectOkValuesAreTheControllers(run, c.where);
        // Answers well within the time-out are read, each of them.
        if (c.loss == 0.0 && c.delayUs + 20000 < c.sweep.ReadTimeOutUs()) {
            EXPECT_EQ(ok, int(std::size(kRegisters))) << qPrintable(c.where);
            EXPECT_EQ(run.status, 0) << qPrintable(c.where);
        }
    });
}

TEST_F(Pairing, EveryWriteReportedFinishedIsInTheControllerAtAnyDelay)
{
    ForEachCase([this](const SweepCase &c) {
        HostSetup s = SetupOf(c);
        s.writes = WritesOf(c);
        const HostRun run = RunOnce(s);
        const int finished = ExpectFinishedWritesAreTheControllers(run, s.writes, c.where);
        // The reads after the writes, with late ACKs about.
        ExpectOkValuesAreTheControllers(run, c.where);
        if (c.delayUs + 20000 < c.sweep.ReadTimeOutUs()) {
            EXPECT_GT(finished, 0) << qPrintable(c.where);
        }
    });
}

// However late the controller, once the answer time has learned it (a run
// before, on the same line) a run without losses reads and writes it all.
TEST_F(Pairing, OnceTheAnswerTimeHasLearnedTheLatenessEveryValueIsReadAndWritten)
{
    ForEachCase([this](const SweepCase &c) {
        if (c.loss != 0.0)
            return;
        HostSetup s = SetupOf(c);
        s.writes = WritesOf(c);
        s.warmUps = 1;
        const HostRun run = RunOnce(s);
        const int finished = ExpectFinishedWritesAreTheControllers(run, s.writes, c.where);
        const int ok = ExpectOkValuesAreTheControllers(run, c.where);
        EXPECT_EQ(finished, kWrites) << qPrintable(c.where);
        EXPECT_EQ(ok, int(std::size(kRegisters))) << qPrintable(c.where);
        EXPECT_EQ(run.status, 0) << qPrintable(c.where) << qPrintable(run.err);
    });
}

namespace {

QStringList Writes(int count)
{
    QStringList writes;
    for (int i = 0; i < count; ++i)
        writes << QStringLiteral("D%1=%2").arg(200 + i).arg(i + 1);
    return writes;
}

QMap<QString, QString> OutcomesOf(const HostRun &run)
{
    QMap<QString, QString> outcomes;
    for (const QJsonObject &o : run.lines) {
        if (o.contains("write"))
            outcomes.insert(o.value("write").toString(), o.value("outcome").toString());
    }
    return outcomes;
}

}  // namespace

// A run cut short still accounts for every write: the one out, and those it
// never tried.
TEST_F(Pairing, EveryWriteGetsItsOutcomeWhenTheLineFailsOrTheRunIsStopped)
{
    struct Case {
        const char *what;
        std::function<void(LateController &)> prepare;
        const char *cut;  // the outcome of the write that was out
        int status;
    };
    const Case cases[] = {
        {"the line fails", [](LateController &l) { l.sendsBeforeFailure = 20; }, "line-failed", 3},
        {"stopped",
         [this](LateController &l) {
             l.stop = &stop_;
             l.sendsBeforeStop = 20;
         },
         "interrupted", 1},
    };
    for (const Case &c : cases) {
        stop_ = 0;
        const QStringList writes = Writes(50);
        HostSetup s;
        s.writes = writes;
        s.delayUs = 1000;
        s.prepare = c.prepare;
        const HostRun run = RunOnce(s);
        EXPECT_EQ(run.status, c.status) << c.what;
        const QMap<QString, QString> outcomes = OutcomesOf(run);
        ASSERT_EQ(outcomes.size(), writes.size()) << c.what;
        // Those before the cut are finished, those after it never tried.
        int cut = 0;
        while (cut < writes.size() && outcomes.value(writes[cut]) == QLatin1String("finished"))
            ++cut;
        ASSERT_GT(cut, 0) << c.what;
        ASSERT_LT(cut, writes.size()) << c.what;
        EXPECT_EQ(outcomes.value(writes[cut]), QLatin1String(c.cut)) << c.what;
        QStringList unconfirmed {writes[cut]};
        for (int i = cut + 1; i < writes.size(); ++i) {
            EXPECT_EQ(outcomes.value(writes[i]), QStringLiteral("not-tried"))
                << c.what << " " << qPrintable(writes[i]);
            unconfirmed << writes[i];
        }
        EXPECT_TRUE(run.err.contains(QStringLiteral("fxhost: writes not confirmed: ")
                                     + unconfirmed.join(QStringLiteral(", "))))
            << c.what << qPrintable(run.err);
    }
    stop_ = 0;
}

// A line that fails ends a live run; its last screen says that nothing shown
// is current any more, and keeps the values last read.
TEST_F(Pairing, TheLastScreenOfALiveRunWhoseLineFailedSaysNothingIsCurrent)
{
    HostSetup s;
    s.live = true;
    s.delayUs = 1000;
    s.prepare = [](LateController &l) { l.sendsBeforeFailure = 60; };
    const HostRun run = RunOnce(s);
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(run.err.contains(QStringLiteral("fxhost: the line is gone")))
        << qPrintable(run.err);
    // The view draws the latest screen it is handed: on this clock the
    // screens before the last may have been passed over.
    ASSERT_GE(run.lines.size(), 1);
    const auto variablesOf = [](const QJsonObject &pass) {
        return pass.value("variables").toArray();
    };
    for (int k = 0; k + 1 < run.lines.size(); ++k) {
        for (const QJsonValue &v : variablesOf(run.lines[k])) {
            EXPECT_EQ(v.toObject().value("state").toString(), QStringLiteral("ok"))
                << qPrintable(QJsonDocument(v.toObject()).toJson());
        }
    }
    const QJsonArray last = variablesOf(run.lines.last());
    ASSERT_EQ(last.size(), int(std::size(kRegisters)));
    for (int i = 0; i < last.size(); ++i) {
        const QJsonObject o = last[i].toObject();
        EXPECT_EQ(o.value("state").toString(), QStringLiteral("not-current")) << i;
        EXPECT_EQ(o.value("values").toArray().at(0).toInt(), ValueAt(i)) << i;
        EXPECT_GE(o.value("ageMs").toDouble(-1), 0) << i;
    }
}

// Replies on this line do not name their request, so a reply that comes late
// must never pass for the answer to the next one. fxhost with the real driver
// against a controller that answers late by a chosen amount, on a clock of the
// test's own: whatever the delay, every value shown "ok" is the controller's,
// and every write reported finished is in its memory.
#include "host/driver/completion.h"
#include "host/driver/driverlib.h"
#include "host/exchange/exchange.h"
#include "host/exchange/writes.h"
#include "host/input/devicetext.h"
#include "host/input/variables.h"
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
                   double loss, Busy busy)
        : clock_(clock), controller_(memory), delayUs_(delayUs), charUs_(charUs), loss_(loss),
          busy_(busy)
    {
    }

    void DiscardInput() override
    {
        while (!arrivals_.empty() && arrivals_.front().atUs <= clock_.now)
            arrivals_.pop_front();
    }
    // After this many sends the line is gone, or the program is asked to stop.
    int sendsBeforeFailure = -1;
    int sendsBeforeStop = -1;
    volatile std::sig_atomic_t *stop = nullptr;

    bool Send(const QByteArray &bytes, QString *error) override
    {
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
    qint64 busyUntilUs_ = 0;
    int sends_ = 0;
    std::deque<Arrival> arrivals_;
    std::mt19937 random_ {7};
    std::uniform_real_distribution<double> draw_ {0.0, 1.0};
};

// Far apart, so that each is a block of its own, and all of one reply length.
const char *const kRegisters[] = {"D0", "D100", "D500", "D900", "R0", "R500"};

int ValueAt(int index)
{
    return 1000 + 111 * index;
}

struct HostRun {
    QVector<QJsonObject> lines;
    QString err;
    int status = -1;
};

class Pairing : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < int(std::size(kRegisters)); ++i) {
            std::string area;
            int number = 0;
            ASSERT_TRUE(fxsim::ParseDevice(kRegisters[i], &area, &number));
            memory_.Set(area, number, uint32_t(ValueAt(i)));
        }
    }

    // fxhost --once --json with these writes and the registers, at this rate.
    HostRun RunOnce(const QStringList &writes, int baud, bool serial, int timeoutMs, qint64 delayUs,
                    double loss, Busy busy,
                    const std::function<void(LateController &)> &prepare = nullptr)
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
        for (const QString &text : writes) {
            WriteJob job;
            QString error;
            EXPECT_TRUE(ParseWriteText(text, &job.write, &error));
            EXPECT_TRUE(ResolveDevice(api, job.write.device, 0, &job.number).isEmpty());
            jobs << job;
        }

        LinkTiming timing;
        timing.line = LineSettings {baud, 7, 'E', 1};
        timing.replyTimeoutMs = timeoutMs;
        // A gateway hands the reply over at once: no character time.
        const qint64 charUs = serial ? WholeCharTimeUs(timing.line) : 0;
        LateController line(clock_, memory_, delayUs, charUs, loss, busy);
        if (prepare)
            prepare(line);
        // FX_PAIRING_TRACE=1 shows every frame of every run, to see a failure.
        FrameTrace trace(stderr, clock_.now);
        ExchangeLoop loop(api, info_, line, clock_, timing,
                          qEnvironmentVariableIsSet("FX_PAIRING_TRACE") ? &trace : nullptr);
        FILE *out = std::tmpfile();
        FILE *err = std::tmpfile();
        Runner runner(api, loop, clock_, &stop_, out, err);
        RunConfig config;
        config.once = true;
        config.format = Format::Json;
        HostRun run;
        run.status = runner.Run(variables, jobs, config);
        std::rewind(out);
        std::rewind(err);
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, err))
            run.err += QString::fromUtf8(buffer);
        while (std::fgets(buffer, sizeof buffer, out))
            run.lines << QJsonDocument::fromJson(buffer).object();
        std::fclose(out);
        std::fclose(err);
        return run;
    }

    uint32_t InMemory(const QString &device)
    {
        std::string area;
        int number = 0;
        EXPECT_TRUE(fxsim::ParseDevice(device.toStdString(), &area, &number));
        return memory_.Get(area, number).value_or(0xFFFFFFFF);
    }

    std::unique_ptr<DriverLibrary> library_;
    ComInfo info_ {};
    FakeClock clock_;
    fxsim::Memory memory_;
    volatile std::sig_atomic_t stop_ = 0;
};

struct Line {
    const char *name;
    int baud;
    bool serial;
};

const Line kLines[] = {{"9600 baud", 9600, true},
                       {"115200 baud", 115200, true},
                       {"TCP behind a gateway", 9600, false}};

// The time-outs swept: fxhost's default for a register read (the answer
// time and the characters), and one shorter than the answer time, as
// --timeout allows.
struct Sweep {
    const Line &line;
    int timeoutMs;  // 0: the default
    qint64 ReadTimeOutUs() const
    {
        LinkTiming timing;
        timing.line = LineSettings {line.baud, 7, 'E', 1};
        // 13 characters out, 8 back
        return 1000
               * qint64(timeoutMs > 0 ? timeoutMs
                                      : DefaultReplyTimeoutMs(timing.line, 13, 8, timing.answerMs));
    }
    // Late by 0 to twice the time-out, as far as the controller's answer
    // time: it answers within that, or its watchdog stops it.
    qint64 DelayUs(int step, int steps) const
    {
        const qint64 answerUs = qint64(kDefaultAnswerMs) * 1000;
        return qMin(2 * ReadTimeOutUs(), answerUs) * step / steps;
    }
};

QVector<Sweep> Sweeps()
{
    QVector<Sweep> sweeps;
    for (const Line &l : kLines) {
        sweeps.append({l, 0});
        sweeps.append({l, kDefaultAnswerMs / 2});
    }
    return sweeps;
}

QString Where(const Sweep &s, Busy busy, qint64 delayUs)
{
    return QStringLiteral("%1, time-out %2 ms, %3, %4 ms late")
        .arg(QLatin1String(s.line.name))
        .arg(s.ReadTimeOutUs() / 1000)
        .arg(busy == Busy::Queues ? QStringLiteral("queueing") : QStringLiteral("deaf while busy"))
        .arg(double(delayUs) / 1000.0);
}

constexpr int kSteps = 20;
constexpr Busy kBusy[] = {Busy::Queues, Busy::Deaf};

}  // namespace

TEST_F(Pairing, EveryValueShownOkIsTheControllersAtAnyDelay)
{
    for (const Sweep &sweep : Sweeps()) {
        for (Busy busy : kBusy) {
            for (int step = 0; step <= kSteps; ++step) {
                const qint64 delayUs = sweep.DelayUs(step, kSteps);
                const QString where = Where(sweep, busy, delayUs);
                const HostRun run = RunOnce({}, sweep.line.baud, sweep.line.serial, sweep.timeoutMs,
                                            delayUs, 0.0, busy);
                int ok = 0;
                for (const QJsonObject &o : run.lines) {
                    const QString name = o.value("name").toString();
                    if (o.value("state").toString() != QLatin1String("ok"))
                        continue;
                    ++ok;
                    EXPECT_EQ(o.value("values").toArray().at(0).toInt(), int(InMemory(name)))
                        << qPrintable(where) << ": " << qPrintable(name);
                }
                // Answers well within the time-out are read, each of them.
                if (delayUs + 20000 < sweep.ReadTimeOutUs()) {
                    EXPECT_EQ(ok, int(std::size(kRegisters))) << qPrintable(where);
                    EXPECT_EQ(run.status, 0) << qPrintable(where);
                }
            }
        }
    }
}

TEST_F(Pairing, EveryWriteReportedFinishedIsInTheControllerAtAnyDelay)
{
    int run = 0;
    for (const Sweep &sweep : Sweeps()) {
        for (Busy busy : kBusy) {
            for (int step = 0; step <= kSteps; ++step) {
                const qint64 delayUs = sweep.DelayUs(step, kSteps);
                const QString where = Where(sweep, busy, delayUs);
                // Values of this run only, so that an earlier run's cannot pass.
                ++run;
                QStringList writes;
                for (int i = 0; i < 30; ++i)
                    writes << QStringLiteral("D%1=%2").arg(200 + i).arg(run * 100 + i);
                const HostRun r = RunOnce(writes, sweep.line.baud, sweep.line.serial,
                                          sweep.timeoutMs, delayUs, 0.3, busy);
                int finished = 0;
                int reported = 0;
                for (const QJsonObject &o : r.lines) {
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
                if (delayUs + 20000 < sweep.ReadTimeOutUs()) {
                    EXPECT_GT(finished, 0) << qPrintable(where);
                }
            }
        }
    }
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
        const HostRun run = RunOnce(writes, 9600, true, 0, 1000, 0.0, Busy::Queues, c.prepare);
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

// SPDX-License-Identifier: MIT
// Host, driver library and simulated controller together: fxhost runs as its
// own process and loads the driver as a runtime does; the controller runs in
// this process on a pseudo-terminal, so its memory can be looked at directly.
#include "sim/faults.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/server.h"
#include "sim/session.h"
#include "sim/systemdevices.h"
#include "support/host_process.h"
#include "support/sim_controller.h"
#include "support/terminal_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVector>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kRunLimitMs = fxtest::kHostRunLimitMs;

using Outcome = fxtest::HostOutcome;
using fxtest::PlainRowsOf;
using fxtest::PtyController;
using Row = fxtest::PlainRow;

Outcome RunHost(const QStringList &args)
{
    return fxtest::RunHostProcess(QStringLiteral(FXHOST_PATH), args);
}

// A variable of the test and where its elements lie in the controller.
struct Watched {
    const char *text;
    const char *area;  // as the controller's memory names it
    int number;  // address number of the first element
    int count;
    int writtenStart;  // written address of the first element (registers)
    bool bits;
};

QString HexOf(uint32_t value, int digits)
{
    return QStringLiteral("0x")
           + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// What fxhost must show for a variable, taken from the controller's memory.
QMap<QString, QString> ExpectedOf(const fxsim::Memory &memory, const Watched &w)
{
    QMap<QString, QString> expected;  // row name -> bits (bit variables) or hex
    if (w.bits) {
        QString bits;
        for (int i = 0; i < w.count; ++i)
            bits += memory.Get(w.area, w.number + i).value_or(9) ? QLatin1Char('1')
                                                                 : QLatin1Char('0');
        expected[QLatin1String(w.text)] = bits;
        return expected;
    }
    const int digits = QLatin1String(w.area) == QLatin1String("32CV") ? 8 : 4;
    for (int i = 0; i < w.count; ++i) {
        const QString name = QString::fromLatin1(w.text)
                                 .section(QLatin1Char(':'), 0, 0)
                                 .remove(QRegularExpression(QStringLiteral("[0-9]+$")))
                             + QString::number(w.writtenStart + i);
        expected[name] = HexOf(memory.Get(w.area, w.number + i).value_or(0xDEAD), digits);
    }
    return expected;
}

// Every row of every variable as the memory holds it, and read.
bool Shows(const QMap<QString, Row> &rows, const fxsim::Memory &memory, const Watched *watched,
           size_t n, QString *why)
{
    for (size_t k = 0; k < n; ++k) {
        const Watched &w = watched[k];
        const QMap<QString, QString> expected = ExpectedOf(memory, w);
        for (auto e = expected.begin(); e != expected.end(); ++e) {
            const Row r = rows.value(e.key());
            const QString shown = w.bits ? r.bits : r.hex;
            if (shown != e.value() || r.state != QLatin1String("ok")) {
                *why = QStringLiteral("%1: shows %2 (%3), memory holds %4")
                           .arg(e.key(), shown, r.state, e.value());
                return false;
            }
        }
    }
    return true;
}

QStringList TextsOf(const Watched *watched, size_t n)
{
    QStringList texts;
    for (size_t k = 0; k < n; ++k)
        texts << QLatin1String(watched[k].text);
    return texts;
}

// fxhost running live with plain output, read snapshot by snapshot.
class LiveHost {
public:
    explicit LiveHost(const QStringList &args)
        : process_(QStringLiteral(FXHOST_PATH), args), limitMs_(fxtest::RunLimitMs(args))
    {
    }
    // Reads until `done` holds for a complete snapshot or the deadline passes:
    // by default the case's own limit, from its arguments.
    bool WaitFor(const std::function<bool(const QMap<QString, Row> &)> &done, int deadlineMs = 0)
    {
        const auto deadline = std::chrono::steady_clock::now()
                              + std::chrono::milliseconds(deadlineMs > 0 ? deadlineMs : limitMs_);
        QString line;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!process_.NextLine(&line))
                continue;
            if (line.startsWith(QLatin1String("# "))) {
                if (!snapshot_.isEmpty() && done(PlainRowsOf(snapshot_)))
                    return true;
                snapshot_.clear();
            } else if (line.startsWith(QLatin1String("write "))) {
                writes << line;
            } else {
                snapshot_ << line;
            }
        }
        return false;
    }
    // SIGTERM to its process id; its exit status, or -1 if it does not end.
    int Stop() { return process_.Finish(true).status; }
    QString Errors() { return process_.Errors(); }
    QStringList writes;

private:
    fxtest::HostProcess process_;
    int limitMs_;
    QStringList snapshot_;
};

// One variable of every area, set to values that differ from their neighbours.
const Watched kEveryArea[] = {
    {"X0:16", "X", 0, 16, 0, true},
    {"Y0:8", "Y", 0, 8, 0, true},
    {"M0:16", "M", 0, 16, 0, true},
    {"M3064:8", "M", 3064, 8, 0, true},
    {"SM8000:8", "SM", 0, 8, 0, true},
    {"S8:8", "S", 8, 8, 0, true},
    {"T0:8", "T", 0, 8, 0, true},
    {"C0:8", "C", 0, 8, 0, true},
    {"D100:2", "D", 100, 2, 100, false},
    {"D7999", "D", 7999, 1, 7999, false},
    {"D_bit10.0:16", "D_bit", 160, 16, 0, true},
    {"SD8000", "SD", 0, 1, 8000, false},
    {"SD8255", "SD", 255, 1, 8255, false},
    {"R0", "R", 0, 1, 0, false},
    {"R32767", "R", 32767, 1, 32767, false},
    {"TV5", "TV", 5, 1, 5, false},
    {"CV0", "CV", 0, 1, 0, false},
    {"CV199", "CV", 199, 1, 199, false},
    {"32CV200", "32CV", 0, 1, 200, false},
    {"32CV254:2", "32CV", 54, 2, 254, false},
};
constexpr size_t kEveryAreaCount = sizeof kEveryArea / sizeof kEveryArea[0];

void SetEveryArea(fxsim::Memory &m)
{
    const std::pair<const char *, int> on[] = {
        {"X", 1},  {"X", 3},    {"X", 15}, {"Y", 2},  {"Y", 7},  {"M", 0}, {"M", 9},
        {"M", 15}, {"M", 3071}, {"SM", 0}, {"SM", 3}, {"S", 10}, {"T", 3}, {"C", 4}};
    for (const auto &bit : on)
        m.Set(bit.first, bit.second, 1);
    const std::tuple<const char *, int, uint32_t> words[] = {
        {"D", 100, 1234},
        {"D", 101, 0xBEEF},
        {"D", 7999, 7},
        {"D", 10, 0x8009},
        {"SD", 0, 77},
        {"SD", 255, 5},
        {"R", 0, 1},
        {"R", 32767, 4321},
        {"TV", 5, 300},
        {"CV", 0, 65535},
        {"CV", 199, 99},
        {"32CV", 0, 100000},
        {"32CV", 54, 0x12345678},
        {"32CV", 55, 0xFFFFFFFB},
    };
    for (const auto &w : words)
        m.Set(std::get<0>(w), std::get<1>(w), std::get<2>(w));
}

}  // namespace

TEST(EndToEnd, CyclicReadsOfEveryAreaShowTheControllersMemory)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    SetEveryArea(plc.memory);
    const Outcome o = RunHost(plc.HostArgs(TextsOf(kEveryArea, kEveryAreaCount) << "--once"));
    ASSERT_TRUE(o.ended) << "fxhost did not end";
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    QString why;
    EXPECT_TRUE(Shows(PlainRowsOf(o.out), plc.memory, kEveryArea, kEveryAreaCount, &why))
        << qPrintable(why) << "\n"
        << qPrintable(o.out);
}

TEST(EndToEnd, ATagFileOfEveryAreaReadsLikeTheCommandLine)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    SetEveryArea(plc.memory);
    const Outcome o = RunHost(
        plc.HostArgs({"--tags", QStringLiteral(FXHOST_SAMPLE_TAGS), "--once"}));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    const QMap<QString, Row> rows = PlainRowsOf(o.out);
    EXPECT_EQ(rows.value(QStringLiteral("D100")).decimal, QStringLiteral("1234"))
        << qPrintable(o.out);
    EXPECT_EQ(rows.value(QStringLiteral("32CV200")).decimal, QStringLiteral("100000"));
    for (const Row &r : rows)
        EXPECT_EQ(r.state, QStringLiteral("ok"));
}

// fxhost against the line model at 115,200 baud with a 2 ms scan: one pass of
// the sample set takes no less than its characters need on the wire plus the
// controller's waits. A model that answers faster than the wire is at fault;
// only the lower bound is asserted, since a loaded machine makes anything later.
TEST(EndToEnd, APacedPassTakesNoLessThanTheLineNeeds)
{
    fxsim::Options options;
    options.pace = true;
    options.logLine = true;
    options.line.baud = 115200;
    options.timing.scanMs = 2;
    PtyController plc(options);
    ASSERT_TRUE(plc.ready);
    const Outcome o = RunHost(
        plc.HostArgs({"--baud", "115200", "--tags", QStringLiteral(FXHOST_SAMPLE_TAGS), "--once"}));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    plc.server.Stop();
    const std::vector<fxsim::LineRecord> log = plc.server.LineLog();
    ASSERT_GE(log.size(), 10u);
    const double charUs = fxsim::CharTimeUs(options.line);
    double limitUs = 0;
    for (const fxsim::LineRecord &r : log) {
        const double exchangeUs = double(r.request.size() + size_t(r.replyChars)) * charUs
                                  + double(r.dueUs - r.takenUs);
        EXPECT_GE(double(r.lastCharUs - r.requestReadUs), exchangeUs);
        limitUs += exchangeUs;
    }
    EXPECT_GE(double(log.back().lastCharUs - log.front().requestReadUs), limitUs);
}

namespace {

struct SystemCase {
    const char *model;
    bool stop;
    const char *d8001, *d8101;
    const char *runFlags;  // M8000, M8001 as fxhost shows bits: first address first
    int fastest, slowest;  // bounds of D8010 to D8012, 0.1 ms
};

}  // namespace

// What a commissioning tool reads first, through the driver: the model and
// its version, RUN or STOP, the watchdog and the scan times.
TEST(EndToEnd, TheSystemDevicesShowTheModelTheModeAndTheScan)
{
    const SystemCase cases[] = {
        {"fx3u", false, "24310", "16310", "10", 95, 105},
        {"fx3g", false, "26180", "28180", "10", 95, 105},
        {"fx3g", true, "26180", "28180", "01", 0, 0},
    };
    for (const SystemCase &c : cases) {
        fxsim::Options options;
        options.model = fxsim::FindModel(c.model);
        options.timing.scanMs = 10;
        options.timing.stopMode = c.stop;
        PtyController plc(options);
        ASSERT_TRUE(plc.ready);
        const Outcome o = RunHost(
            plc.HostArgs({"SD8001", "SD8101", "SM8000:3", "SD8000", "SD8010:3", "--once"}));
        ASSERT_TRUE(o.ended);
        EXPECT_EQ(o.status, 0) << qPrintable(o.err);
        const QMap<QString, Row> rows = PlainRowsOf(o.out);
        const QString what = QLatin1String(c.model) + (c.stop ? " STOP" : " RUN");
        EXPECT_EQ(rows.value("SD8001").decimal, QLatin1String(c.d8001)) << qPrintable(what);
        EXPECT_EQ(rows.value("SD8101").decimal, QLatin1String(c.d8101)) << qPrintable(what);
        EXPECT_EQ(rows.value("SD8000").decimal, QStringLiteral("200")) << qPrintable(what);
        EXPECT_TRUE(rows.value("SM8000:3").bits.startsWith(QLatin1String(c.runFlags)))
            << qPrintable(what) << qPrintable(o.out);
        const int current = rows.value("SD8010").decimal.toInt();
        const int shortest = rows.value("SD8011").decimal.toInt();
        const int longest = rows.value("SD8012").decimal.toInt();
        EXPECT_GE(shortest, c.fastest) << qPrintable(what) << qPrintable(o.out);
        EXPECT_LE(shortest, current) << qPrintable(what);
        EXPECT_LE(current, longest) << qPrintable(what);
        EXPECT_LE(longest, c.slowest) << qPrintable(what);
        for (const char *name : {"SD8001", "SD8101", "SM8000:3", "SD8000", "SD8010", "SD8012"})
            EXPECT_EQ(rows.value(name).state, QStringLiteral("ok")) << name;
    }
}

namespace {

struct WriteCase {
    const char *write;
    const char *area;  // the element that must change, and only it
    int number;
    uint32_t before;
    uint32_t after;
};

class Writes : public ::testing::TestWithParam<WriteCase> { };

const WriteCase kWrites[] = {
    {"Y7=1", "Y", 7, 0, 1},  // force ON
    {"M5=0", "M", 5, 1, 0},  // force OFF
    {"M3071=1", "M", 3071, 0, 1},  // last M of the device map
    {"SM8002=1", "SM", 2, 0, 1},
    {"S5=1", "S", 5, 0, 1},
    {"T3=1", "T", 3, 0, 1},
    {"C10=1", "C", 10, 0, 1},
    {"D100=1234", "D", 100, 0, 1234},  // word
    {"D7999=-1", "D", 7999, 0, 0xFFFF},
    {"SD8010=0xABCD", "SD", 10, 0, 0xABCD},
    {"TV5=300", "TV", 5, 0, 300},
    {"CV7=65535", "CV", 7, 0, 0xFFFF},
    {"R1000=4660", "R", 1000, 0, 4660},  // extension register
    {"R32767=1", "R", 32767, 0, 1},
    {"32CV210=100000", "32CV", 10, 0, 100000},  // 32-bit counter
    {"32CV255=-2", "32CV", 55, 0, 0xFFFFFFFE},
    {"D_bit10.3=1", "D", 10, 0x00F0, 0x00F8},  // one bit, the other 15 kept
    {"D_bit10.4=0", "D", 10, 0x00F0, 0x00E0},
    {"D_bit7999.15=1", "D", 7999, 0x0001, 0x8001},
};

}  // namespace

TEST_P(Writes, ChangeTheControllersMemoryAndNothingBesideIt)
{
    const WriteCase &c = GetParam();
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.memory.Set(c.area, c.number, c.before);
    const fxsim::Snapshot before = plc.memory.TakeSnapshot();
    const Outcome o = RunHost(plc.HostArgs({"--write", QLatin1String(c.write)}));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    EXPECT_TRUE(o.out.contains(QStringLiteral("status 1"))) << qPrintable(o.out);
    const std::vector<fxsim::Change> changes = fxsim::Diff(before, plc.memory.TakeSnapshot());
    ASSERT_EQ(changes.size(), 1u) << c.write;
    EXPECT_EQ(changes[0].area, c.area);
    EXPECT_EQ(changes[0].number, c.number);
    EXPECT_EQ(changes[0].before, c.before);
    EXPECT_EQ(changes[0].after, c.after);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Writes, ::testing::ValuesIn(kWrites));

TEST(EndToEnd, WithAFifthOfRepliesFaultedTheLoopConvergesAndFinishedWritesAreInMemory)
{
    fxsim::Options options;
    options.faults.drop = 0.05;
    options.faults.corrupt = 0.05;
    options.faults.nak = 0.05;
    options.faults.truncate = 0.05;
    options.faults.seed = 20240601;
    PtyController plc(options);
    ASSERT_TRUE(plc.ready);
    SetEveryArea(plc.memory);
    struct Written {
        const char *write;
        const char *area;
        int number;
        uint32_t value;
    } const writes[] = {
        {"D200=4321", "D", 200, 4321},
        {"D201=-2", "D", 201, 0xFFFE},
        {"M50=1", "M", 50, 1},
        {"Y3=1", "Y", 3, 1},
        {"R10=5", "R", 10, 5},
        {"32CV220=70000", "32CV", 20, 70000},
        {"D_bit20.1=1", "D_bit", 321, 1},
        {"SD8020=9", "SD", 20, 9},
        {"TV9=99", "TV", 9, 99},
        {"C9=1", "C", 9, 1},
    };
    QStringList args = TextsOf(kEveryArea, kEveryAreaCount) << "D200:2"
                                                            << "M48:8"
                                                            << "R10"
                                                            << "32CV220"
                                                            << "D_bit20.0:4"
                                                            << "SD8020"
                                                            << "TV9"
                                                            << "Y0:8"
                                                            << "--interval"
                                                            << "30"
                                                            << "--retries"
                                                            << "2";
    for (const Written &w : writes)
        args << "--write" << QLatin1String(w.write);
    LiveHost host(plc.HostArgs(args, 60));
    QString why;
    const bool converged = host.WaitFor([&](const QMap<QString, Row> &rows) {
        return host.writes.size() == int(sizeof writes / sizeof writes[0])
               && Shows(rows, plc.memory, kEveryArea, kEveryAreaCount, &why);
    });
    EXPECT_TRUE(converged) << qPrintable(why) << qPrintable(host.writes.join('\n'));
    for (const Written &w : writes) {
        const QString report =
            host.writes.filter(QLatin1String(w.write) + QLatin1Char(':')).value(0);
        if (report.contains(QStringLiteral("status 1")))
            EXPECT_EQ(plc.memory.Get(w.area, w.number).value_or(0xDEAD), w.value) << w.write;
        else
            EXPECT_TRUE(report.contains(QStringLiteral("status 2"))) << qPrintable(report);
    }
    EXPECT_GT(plc.server.Counts().dropped + plc.server.Counts().corrupted, 0u);
    EXPECT_EQ(host.Stop(), 0) << qPrintable(host.Errors());
}

TEST(EndToEnd, ALateReplyIsNeverTakenForTheAnswerToTheNextRequest)
{
    fxsim::Options options;
    options.faults.delay = 0.3;
    options.faults.delayMs = 150;  // well past fxhost's time-out
    options.faults.seed = 99;
    PtyController plc(options);
    ASSERT_TRUE(plc.ready);
    // Five blocks whose replies all have the same length, so that a late
    // reply to one would pass every check as the answer to another.
    const std::pair<const char *, int> registers[] = {
        {"D0", 1111}, {"D100", 2222}, {"R0", 3333}, {"TV0", 4444}, {"CV0", 5555}};
    plc.memory.Set("D", 0, 1111);
    plc.memory.Set("D", 100, 2222);
    plc.memory.Set("R", 0, 3333);
    plc.memory.Set("TV", 0, 4444);
    plc.memory.Set("CV", 0, 5555);
    LiveHost host(plc.HostArgs({"D0", "D100", "R0", "TV0", "CV0", "--interval", "30"}, 50));
    int snapshots = 0;
    QString wrong;
    host.WaitFor([&](const QMap<QString, Row> &rows) {
        for (const auto &r : registers) {
            const QString shown = rows.value(QLatin1String(r.first)).decimal;
            if (shown != QLatin1String("-") && shown != QString::number(r.second))
                wrong += QStringLiteral("%1 showed %2; ").arg(QLatin1String(r.first), shown);
        }
        return ++snapshots >= 15;
    });
    EXPECT_GE(snapshots, 15);
    EXPECT_TRUE(wrong.isEmpty()) << qPrintable(wrong);
    EXPECT_GT(plc.server.Counts().delayed, 0u);
    EXPECT_EQ(host.Stop(), 0) << qPrintable(host.Errors());
}

// Silent past the time-out, the link is lost: every variable is not current
// and keeps its last value.
TEST(EndToEnd, ALinkThatStopsAnsweringIsNotCurrentAndRecoversWhenItAnswersAgain)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 0, 17);
    LiveHost host(plc.HostArgs({"D0", "M0:8", "--interval", "30", "--retries", "1"}, 40));
    auto all = [](const char *state) {
        return [state](const QMap<QString, Row> &rows) {
            if (rows.size() != 2)
                return false;
            for (const Row &r : rows) {
                if (r.state != QLatin1String(state))
                    return false;
            }
            return true;
        };
    };
    ASSERT_TRUE(host.WaitFor(all("ok"))) << qPrintable(host.Errors());
    plc.server.SetAnswering(false);
    EXPECT_TRUE(host.WaitFor([&](const QMap<QString, Row> &rows) {
        return all("not-current")(rows) && rows.value(QStringLiteral("D0")).decimal == "17";
    }));
    plc.memory.Set("D", 0, 4242);
    plc.server.SetAnswering(true);
    EXPECT_TRUE(host.WaitFor([&](const QMap<QString, Row> &rows) {
        return all("ok")(rows) && rows.value(QStringLiteral("D0")).decimal == QLatin1String("4242");
    }));
    EXPECT_EQ(host.Stop(), 0) << qPrintable(host.Errors());
}

// The wait of a case follows its own settings, so that a broken build fails
// a case with short time-outs in seconds instead of waiting out the bound of
// all runs.
TEST(RunLimits, FollowTheTimeOutRetriesAndRefreshOfTheCase)
{
    const struct {
        QStringList args;
        int limitMs;
    } cases[] = {
        // 3 s to start, 4 refreshes, 2 requests of every try (time-out + 250 ms)
        {{"--timeout", "30", "--retries", "1", "--interval", "30"}, 3000 + 120 + 2 * 2 * 280},
        {{"--timeout=200", "D0"}, 3000 + 2000 + 2 * 3 * 450},
        {{"--retries", "0", "--interval", "50", "--timeout", "100"}, 3000 + 200 + 2 * 1 * 350},
        {{"--timeout", "1000"}, 3000 + 2000 + 2 * 3 * 1250},
        {{}, 3000 + 2000 + 2 * 3 * 1250},  // fxhost's own time-out: taken as a second
        {{"--timeout", "5000", "--retries", "5"}, fxtest::kHostRunLimitMs},  // the bound of all
    };
    for (const auto &c : cases)
        EXPECT_EQ(fxtest::RunLimitMs(c.args), c.limitMs) << qPrintable(c.args.join(' '));
}

TEST(EndToEnd, OnceExitsOneWhenTheControllerDoesNotAnswer)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.server.SetAnswering(false);
    const Outcome o = RunHost(plc.HostArgs({"--once", "--retries", "1", "D0", "M0:8"}, 30));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    const QMap<QString, Row> rows = PlainRowsOf(o.out);
    EXPECT_EQ(rows.value(QStringLiteral("D0")).state, QStringLiteral("given-up"))
        << qPrintable(o.out);
    EXPECT_EQ(rows.value(QStringLiteral("M0:8")).state, QStringLiteral("given-up"));
}

TEST(EndToEnd, AWriteThatIsNotAnsweredIsReportedWithStatusTwo)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.server.SetAnswering(false);
    const Outcome o = RunHost(plc.HostArgs({"--write", "D100=5", "--retries", "1"}, 30));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.out.contains(QStringLiteral("write D100=5: status 2"))) << qPrintable(o.out);
}

TEST(EndToEnd, WithoutAPortFxhostStartsTheSimulatorBesideItAndStopsItAgain)
{
    // No --port, --sim or --driver: everything is found beside fxhost.
    const Outcome o = RunHost(
        {"--once", "--sim-arg=--set", "--sim-arg=D100=4321", "--sim-arg=--trace", "D100"});
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    EXPECT_TRUE(o.out.contains(QStringLiteral("D100 4321 0x10E1"))) << qPrintable(o.out);
    // fxsim prints its counts when it is stopped with SIGTERM, before fxhost ends.
    EXPECT_TRUE(o.err.contains(QStringLiteral("requests "))) << qPrintable(o.err);
}

TEST(EndToEnd, TraceShowsEveryFrameBothWays)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 100, 0x1234);
    const Outcome o = RunHost(plc.HostArgs({"--once", "--trace", "D100"}));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0);
    // The read of D100 (byte address 0x40C8, 2 bytes) and its reply 34 12.
    EXPECT_TRUE(o.err.contains(
        QStringLiteral("> 02 45 30 30 34 30 43 38 30 32 03 45 39  <STX>E0040C802<ETX>E9")))
        << qPrintable(o.err);
    EXPECT_TRUE(o.err.contains(QStringLiteral("< 02 33 34 31 32 03 43 44  <STX>3412<ETX>CD")))
        << qPrintable(o.err);
}

namespace {

struct ExitCase {
    QStringList args;
    int status;
    const char *message;  // in stderr
};

}  // namespace

TEST(EndToEnd, BadArgumentsPortsAndLibrariesGiveOneMessageAndAnExitStatus)
{
    const QString driver = QStringLiteral(FX_DRIVER_PATH);
    const ExitCase cases[] = {
        {{"--driver", driver, "D8000"}, 2, "fxhost: D8000: Address Format:dddd, range:0~7999"},
        {{"--driver", driver, "--lang", "zh", "X8"}, 2, "fxhost: X8: 地址格式:ooo, 范围:0~377"},
        {{"--driver", driver, "D_bit10.16"},
         2,
         "fxhost: D_bit10.16: Address Format:ddd, range:0.0~7999.15, DD-bit addresses 0~15"},
        {{"--driver", driver, "M7999:2"}, 2, "fxhost: M7999:2: Address Format:dddd, range:0~7999"},
        {{"--driver", driver, "D100:65536"},
         2,
         "fxhost: D100:65536: 65536 elements from D100 run past the end of the area"},
        {{"--driver", driver, "--write", "32CV199=1"},
         2,
         "fxhost: 32CV199=1: Address Format:ddd, range:200~255"},
        {{"--driver", driver, "Q5"}, 2, "fxhost: Q5: no memory area"},
        {{"--driver", driver, "--write", "D100=70000"}, 2, "fxhost: D100=70000: the value must be"},
        {{"--driver", driver, "--write", "D100=1", "--port", "/dev/null"}, 3, "not a serial port"},
        {{"--baud", "1234", "D0"}, 2, "fxhost: --baud 1234"},
        {{}, 2, "fxhost: nothing to do"},
        {{"--capture", "", "D0"}, 2, "fxhost: --capture needs the name of a file"},
        {{"--tags", "/nonexistent/x.tags"}, 2, "fxhost: /nonexistent/x.tags: "},
        {{"--driver", "/nonexistent/libx.so", "D0"}, 3, "fxhost: cannot load the driver"},
        {{"--driver", "libm.so.6", "D0"}, 3, "is not the driver: it does not export SetComInfo"},
        {{"--driver", driver, "--port", "/nonexistent/tty", "D0"}, 3, "cannot open"},
        {{"--driver", driver, "--port", "/dev/null", "D0"}, 3, "not a serial port"},
        {{"--driver", driver, "--sim", "/nonexistent/fxsim", "D0"},
         3,
         "the simulator ended before it named its pseudo-terminal"},
        {{"--driver", driver, "--sim", "/bin/echo", "D0"}, 3, "did not name its pseudo-terminal"},
    };
    for (const ExitCase &c : cases) {
        const Outcome o = RunHost(c.args);
        ASSERT_TRUE(o.ended) << qPrintable(c.args.join(' '));
        EXPECT_EQ(o.status, c.status) << qPrintable(c.args.join(' ')) << qPrintable(o.err);
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(c.message))) << qPrintable(o.err);
        EXPECT_LE(o.err.count(QLatin1Char('\n')), 2) << qPrintable(o.err);
    }
}

TEST(EndToEnd, ATagFileThatIsNotTextStopsFxhostWithItsLineNumber)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    const QByteArray contents[] = {QByteArray("D100\0\nM0:8\n", 11),
                                   QByteArray("\0D100\nM0:8\n", 11)};
    for (const QByteArray &content : contents) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        file.write(content);
        file.close();
        const Outcome o = RunHost(plc.HostArgs({"--once", "--tags", file.fileName()}));
        ASSERT_TRUE(o.ended);
        EXPECT_EQ(o.status, 2) << qPrintable(o.out);
        EXPECT_TRUE(
            o.err.startsWith(QStringLiteral("fxhost: %1:1: not a text file").arg(file.fileName())))
            << qPrintable(o.err);
        EXPECT_TRUE(o.out.isEmpty()) << qPrintable(o.out);
    }
}

// A tag file that reads nothing, and a tag the driver rejects, are named with
// the file (and the line) they come from.
TEST(EndToEnd, TagFileMistakesAreNamedWithTheirFileAndLine)
{
    const QString driver = QStringLiteral(FX_DRIVER_PATH);
    struct Case {
        QByteArray content;
        QString message;  // after "fxhost: FILE"
    } const cases[] = {
        {"# comments only\n\n", QStringLiteral(": holds no variables")},
        {"", QStringLiteral(": holds no variables")},
        {"D100 ok\rD8000 beyond the area\r", QStringLiteral(":2: D8000: Address Format:dddd")},
    };
    for (const Case &c : cases) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        file.write(c.content);
        file.close();
        const Outcome o = RunHost({"--driver", driver, "--once", "--tags", file.fileName()});
        ASSERT_TRUE(o.ended);
        EXPECT_EQ(o.status, 2) << qPrintable(o.err);
        EXPECT_TRUE(o.err.startsWith(QStringLiteral("fxhost: ") + file.fileName() + c.message))
            << qPrintable(o.err);
    }
}

// Values that never reached their reader are no success.
TEST(EndToEnd, OutputThatCannotBeWrittenIsAFailure)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    for (const char *format : {"--json", "--csv", "--plain"}) {
        QProcess host;
        host.setStandardOutputFile(QStringLiteral("/dev/full"));
        host.start(QStringLiteral(FXHOST_PATH), plc.HostArgs({"--once", format, "D0"}));
        ASSERT_TRUE(host.waitForFinished(kRunLimitMs));
        EXPECT_EQ(host.exitCode(), 3) << format;
        EXPECT_TRUE(host.readAllStandardError().contains("fxhost: the output could not be written"))
            << format;
    }
}

// Stopped while a write waits for a controller that does not answer, fxhost
// says which writes were not confirmed and does not exit 0.
TEST(EndToEnd, AnInterruptedWriteIsNotASuccess)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.server.SetAnswering(false);
    fxtest::HostProcess host(
        QStringLiteral(FXHOST_PATH),
        plc.HostArgs({"--retries", "100", "--write", "D100=5", "--write", "D101=6", "--json"}, 50));
    ASSERT_TRUE(host.WaitUntil([&] { return plc.server.Counts().ignored >= 2; }));
    const fxtest::HostOutcome o = host.Finish(true);
    EXPECT_EQ(o.status, 1) << qPrintable(o.err);
    EXPECT_TRUE(o.out.contains("{\"outcome\":\"interrupted\",\"write\":\"D100=5\"}"))
        << qPrintable(o.out);
    EXPECT_TRUE(o.out.contains("{\"outcome\":\"not-tried\",\"write\":\"D101=6\"}"))
        << qPrintable(o.out);
    EXPECT_TRUE(o.err.contains("fxhost: writes not confirmed: D100=5, D101=6"))
        << qPrintable(o.err);
}

// A batch with a write the driver takes no write for sends nothing: every
// refusal is named with its reason before the first write goes out.
TEST(EndToEnd, ARefusedWriteInABatchIsFoundBeforeAnyWriteIsSent)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    const Outcome o = RunHost(plc.HostArgs({"--write", "D100=6", "--write", "X0=1", "--write",
                                            "D102=7", "--write", "X1=0", "--once", "D100"}));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 2) << qPrintable(o.err);
    for (const char *line :
         {"fxhost: write X0=1: refused: the driver takes no write to this area\n",
          "fxhost: write X1=0: refused: the driver takes no write to this area\n",
          "fxhost: no write was sent\n"})
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(line))) << qPrintable(o.err);
    EXPECT_EQ(plc.server.Counts().requests, 0u);
    EXPECT_EQ(plc.memory.Get("D", 100).value_or(0), 0u);
    EXPECT_EQ(plc.memory.Get("D", 102).value_or(0), 0u);
}

namespace {

struct UnreadCase {
    QStringList variables;
    QStringList setOn;  // M bits set in the controller
    QMap<QString, QString> states;  // row -> state
    int warnings;  // reasons on stderr, one per variable
};

}  // namespace

// The driver reads M up to M3071 only; what lies beyond is never requested,
// and whatever the image holds there is no value read from the controller.
TEST(EndToEnd, ElementsTheDriverNeverRequestsAreNotReadableAndTheExitStatusIsOne)
{
    const UnreadCase cases[] = {
        {{"M3071:2", "M3072:8"},
         {"M3071", "M3072"},
         {{"M3071:2", "not-readable"}, {"M3072:8", "not-readable"}},
         2},
        {{"M3070:8", "M3075"},
         {"M3075"},
         {{"M3070:8", "not-readable"}, {"M3075", "not-readable"}},
         2},
        {{"M3064:8", "M3072"}, {}, {{"M3064:8", "ok"}, {"M3072", "not-readable"}}, 1},
        // blocks with no request at all, many in a row, and one read after them
        {{"M3072", "M4000", "M5000", "M6000", "M7000", "D0"},
         {},
         {{"M3072", "not-readable"}, {"M7000", "not-readable"}, {"D0", "ok"}},
         5},
    };
    for (const UnreadCase &c : cases) {
        PtyController plc;
        ASSERT_TRUE(plc.ready);
        for (const QString &bit : c.setOn)
            plc.memory.Set("M", bit.mid(1).toInt(), 1);
        const Outcome o = RunHost(plc.HostArgs(QStringList(c.variables) << "--once"));
        ASSERT_TRUE(o.ended);
        EXPECT_EQ(o.status, 1) << qPrintable(o.out) << qPrintable(o.err);
        const QMap<QString, Row> rows = PlainRowsOf(o.out);
        for (auto s = c.states.begin(); s != c.states.end(); ++s)
            EXPECT_EQ(rows.value(s.key()).state.toStdString(), s.value().toStdString())
                << qPrintable(s.key()) << "\n"
                << qPrintable(o.out);
        EXPECT_EQ(o.err.count(QStringLiteral("not readable")), c.warnings) << qPrintable(o.err);
    }
}

TEST(EndToEnd, LiveAVariableThatCanNeverBeReadIsNamedOnceAndTheExitStatusIsOne)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 0, 5);
    LiveHost host(plc.HostArgs({"D0", "M3072:8", "--interval", "30"}));
    int snapshots = 0;
    EXPECT_TRUE(host.WaitFor([&](const QMap<QString, Row> &rows) {
        return rows.value(QStringLiteral("M3072:8")).state == QLatin1String("not-readable")
               && rows.value(QStringLiteral("D0")).state == QLatin1String("ok") && ++snapshots >= 3;
    }));
    EXPECT_EQ(host.Stop(), 1);
    EXPECT_EQ(host.Errors().count(QStringLiteral("M3072:8: not readable")), 1);
}

namespace {

// fxhost with its stdout and stderr on one pseudo-terminal, as in a shell.
QByteArray ShownOnATerminal(const QStringList &args, const QByteArray &until)
{
    return fxtest::ShownOnATerminal(FXHOST_PATH, args, until, fxtest::Stderr::SameTerminal,
                                    fxtest::RunLimitMs(args));
}

}  // namespace

TEST(EndToEnd, ATraceOnTheTerminalOfTheTableGivesPlainLinesAndATraceFileKeepsTheTable)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 100, 0x1234);
    const QByteArray readD100("> 02 45 30 30 34 30 43 38 30 32 03 45 39");
    const QByteArray home("\x1b[H");

    const QByteArray shared = ShownOnATerminal(
        plc.HostArgs({"--trace", "D100", "--interval", "50"}), "D100 4660 0x1234");
    EXPECT_TRUE(shared.contains("the trace and the table would share this terminal"))
        << shared.constData();
    EXPECT_TRUE(shared.contains(readD100));
    EXPECT_TRUE(shared.contains("D100 4660 0x1234")) << shared.constData();
    EXPECT_FALSE(shared.contains(home));

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const QByteArray table = ShownOnATerminal(
        plc.HostArgs({"--trace=" + file.fileName(), "D100", "--interval", "50"}), "0x1234");
    EXPECT_TRUE(table.contains(home)) << table.constData();
    EXPECT_TRUE(table.contains("bits (first..last / msb..lsb)"));
    EXPECT_FALSE(table.contains(readD100));
    EXPECT_FALSE(table.contains("share this terminal"));
    EXPECT_TRUE(file.readAll().contains(readD100));
}

namespace {

// The screens a table drew, each from the cursor's going home to the erase
// below it, as lines without their ends and erase sequences.
QList<QStringList> ScreensOf(const QByteArray &shown, int from = 0)
{
    QList<QStringList> screens;
    const QByteArray home("\x1b[H"), below("\x1b[J");
    for (int at = shown.indexOf(home, from); at >= 0; at = shown.indexOf(home, at + 1)) {
        const int end = shown.indexOf(below, at);
        if (end < 0)
            break;
        QString text = QString::fromUtf8(shown.mid(at + home.size(), end - at - home.size()));
        text.remove(QLatin1Char('\r')).remove(QStringLiteral("\x1b[K"));
        QStringList lines = text.split(QLatin1Char('\n'));
        lines.removeLast();  // after the last line's end
        screens << lines;
    }
    return screens;
}

// "... 185 more": the rows left out, or -1.
int LeftOut(const QStringList &screen)
{
    static const QRegularExpression more(QStringLiteral("^\\.\\.\\. ([0-9,]+) more"));
    for (const QString &line : screen) {
        const QRegularExpressionMatch m = more.match(line);
        if (m.hasMatch())
            return m.captured(1).remove(QLatin1Char(',')).toInt();
    }
    return -1;
}

}  // namespace

// On real time: the redraw after a resize must come long before the refresh.
TEST(RealTimeLiveTable, FitsItsTerminalAndIsDrawnAfreshWhenTheWindowChangesSize)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    const QByteArray below("\x1b[J"), clear("\x1b[2J");
    // 200 rows; the next refresh ten seconds away.
    fxtest::TerminalRun run(FXHOST_PATH, plc.HostArgs({"D0:200", "--interval", "10000"}),
                            fxtest::Stderr::Discarded, 20, 100);
    ASSERT_TRUE(run.Started());
    // The first screen comes at once, not a refresh later.
    ASSERT_TRUE(run.Read(fxtest::RunLimitMs(plc.HostArgs({})), below)) << run.shown.constData();
    const QList<QStringList> first = ScreensOf(run.shown);
    ASSERT_EQ(first.size(), 1);
    // The 20th line holds the cursor.
    EXPECT_EQ(first[0].size(), 19) << qPrintable(first[0].join(QLatin1Char('\n')));
    EXPECT_TRUE(first[0].value(0).startsWith(QStringLiteral("fxhost")))
        << qPrintable(first[0].value(0));
    EXPECT_TRUE(first[0].filter(QRegularExpression(QStringLiteral("^requests "))).size() == 1);
    const int leftOut = LeftOut(first[0]);
    EXPECT_GT(leftOut, 150);

    const int from = int(run.shown.size());
    run.Resize(30, 100);
    ASSERT_TRUE(run.Read(3000, below, from)) << "no screen after the resize";
    const QList<QStringList> resized = ScreensOf(run.shown, from);
    ASSERT_EQ(resized.size(), 1);
    EXPECT_GE(run.shown.indexOf(clear, from), from);  // the old screen is wiped
    EXPECT_EQ(resized[0].size(), 29);
    EXPECT_EQ(LeftOut(resized[0]), leftOut - 10);
}

namespace {

QJsonObject JsonOf(const QString &line)
{
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// The numbers a variable must show, from the controller's memory: 0 or 1 a
// bit, registers as signed 16-bit and counters as signed 32-bit numbers.
QJsonArray NumbersOf(const fxsim::Memory &memory, const Watched &w)
{
    QJsonArray numbers;
    const bool counters = QLatin1String(w.area) == QLatin1String("32CV");
    for (int i = 0; i < w.count; ++i) {
        const uint32_t raw = memory.Get(w.area, w.number + i).value_or(0xDEAD);
        numbers.append(w.bits     ? double(raw != 0)
                       : counters ? double(int32_t(raw))
                                  : double(int16_t(raw)));
    }
    return numbers;
}

}  // namespace

TEST(EndToEnd, OnceWithJsonPrintsOneObjectPerVariableWithTheControllersValues)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    SetEveryArea(plc.memory);
    const Outcome o = RunHost(plc.HostArgs(TextsOf(kEveryArea, kEveryAreaCount) << "--once"
                                                                                << "--json"));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    const QStringList lines = o.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(kEveryAreaCount)) << qPrintable(o.out);
    for (size_t k = 0; k < kEveryAreaCount; ++k) {
        const Watched &w = kEveryArea[k];
        const QJsonObject v = JsonOf(lines[int(k)]);
        EXPECT_EQ(v.value("name").toString(), QLatin1String(w.text)) << qPrintable(lines[int(k)]);
        EXPECT_EQ(v.value("count").toInt(), w.count) << w.text;
        EXPECT_EQ(v.value("values").toArray(), NumbersOf(plc.memory, w))
            << w.text << " " << qPrintable(lines[int(k)]);
        EXPECT_EQ(v.value("state").toString(), QStringLiteral("ok")) << w.text;
    }
    // D_bit10.0:16 is word D10 bit by bit, first bit first.
    EXPECT_EQ(JsonOf(lines[10]).value("area").toString(), QStringLiteral("D_bit"));
    EXPECT_EQ(JsonOf(lines[10]).value("address").toString(), QStringLiteral("10.0"));
}

TEST(EndToEnd, OnceWithCsvPrintsAHeaderAndOneRowPerElement)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    SetEveryArea(plc.memory);
    const Outcome o = RunHost(plc.HostArgs(TextsOf(kEveryArea, kEveryAreaCount) << "M3072:2"
                                                                                << "--once"
                                                                                << "--csv"));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1) << qPrintable(o.err);  // M3072 is never read
    const QStringList lines = o.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0],
              QStringLiteral("time,variable,area,address,element,value,state,description"));
    int row = 1;
    for (size_t k = 0; k < kEveryAreaCount; ++k) {
        const Watched &w = kEveryArea[k];
        const QJsonArray numbers = NumbersOf(plc.memory, w);
        for (int i = 0; i < w.count; ++i, ++row) {
            ASSERT_LT(row, lines.size());
            const QStringList f = lines[row].split(QLatin1Char(','));
            ASSERT_EQ(f.size(), 8) << qPrintable(lines[row]);
            EXPECT_EQ(f[1], QLatin1String(w.text));
            EXPECT_EQ(f[4], QString::number(i));
            EXPECT_EQ(f[5].toLongLong(), qint64(numbers[i].toDouble())) << qPrintable(lines[row]);
            EXPECT_EQ(f[6], QStringLiteral("ok"));
        }
    }
    EXPECT_EQ(lines.mid(row),
              QStringList({lines[row].section(',', 0, 0) + ",M3072:2,M,3072,0,,not-readable,",
                           lines[row].section(',', 0, 0) + ",M3072:2,M,3072,1,,not-readable,"}));
}

namespace {

struct FaultCase {
    double fxsim::Faults::*fault;
    uint64_t fxsim::FaultCounts::*injected;
    const char *counted;  // in the summary of --stats
};

}  // namespace

// Every failed reply the controller was made to send is counted once, under
// its own kind.
TEST(EndToEnd, StatsCountEveryInjectedFaultUnderItsKind)
{
    const FaultCase cases[] = {
        {&fxsim::Faults::nak, &fxsim::FaultCounts::naked, "NAK"},
        {&fxsim::Faults::corrupt, &fxsim::FaultCounts::corrupted, "bad checksum or form"},
        {&fxsim::Faults::truncate, &fxsim::FaultCounts::truncated, "wrong length"},
        {&fxsim::Faults::drop, &fxsim::FaultCounts::dropped, "no reply"},
    };
    for (const FaultCase &c : cases) {
        fxsim::Options options;
        options.faults.*c.fault = 0.3;
        options.faults.seed = 7;
        PtyController plc(options);
        ASSERT_TRUE(plc.ready);
        const Outcome o = RunHost(plc.HostArgs(
            {"D0:4", "M0:16", "R0:2", "CV0", "--once", "--stats", "--retries", "20"}, 40));
        ASSERT_TRUE(o.ended);
        EXPECT_EQ(o.status, 0) << c.counted << qPrintable(o.err);
        const uint64_t injected = plc.server.Counts().*c.injected;
        EXPECT_GT(injected, 0u) << c.counted;
        const QRegularExpression counted(QStringLiteral("%1 (\\d+)").arg(c.counted));
        const QString failed =
            o.err.section(QStringLiteral("failed replies: "), 1).section('\n', 0, 0);
        EXPECT_EQ(counted.match(failed).captured(1).toULongLong(), injected) << c.counted << "\n"
                                                                             << qPrintable(o.err);
        EXPECT_TRUE(o.err.contains(QStringLiteral("fxhost: turnaround: min ")))
            << qPrintable(o.err);
    }
}

TEST(EndToEnd, LiveWithJsonPrintsOneObjectPerRefreshWithValuesAndCounters)
{
    fxsim::Options options;
    options.faults.nak = 0.2;
    options.faults.seed = 3;
    PtyController plc(options);
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 0, 0xFFFF);
    plc.memory.Set("M", 1, 1);
    const QStringList args = plc.HostArgs(
        {"D0", "M0:2", "--json", "--interval", "30", "--retries", "5"});
    fxtest::HostProcess host(QStringLiteral(FXHOST_PATH), args);
    QList<QJsonObject> passes;
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::milliseconds(fxtest::RunLimitMs(args));
    QString line;
    while (passes.size() < 5 && std::chrono::steady_clock::now() < deadline) {
        if (host.NextLine(&line))
            passes << JsonOf(line);
    }
    EXPECT_EQ(host.Finish(true).status, 0);
    ASSERT_GE(passes.size(), 5);
    double lastTime = -1;
    qint64 lastRequests = -1;
    for (const QJsonObject &pass : passes) {
        EXPECT_GT(pass.value("time").toDouble(), lastTime);
        lastTime = pass.value("time").toDouble();
        const QJsonObject stats = pass.value("stats").toObject();
        EXPECT_GE(qint64(stats.value("requests").toDouble()), lastRequests);
        lastRequests = qint64(stats.value("requests").toDouble());
        EXPECT_EQ(pass.value("variables").toArray().size(), 2);
    }
    const QJsonObject last = passes.last();
    const QJsonArray vars = last.value("variables").toArray();
    EXPECT_EQ(vars[0].toObject().value("values").toArray(), QJsonArray({-1}));
    EXPECT_EQ(vars[1].toObject().value("values").toArray(), QJsonArray({0, 1}));
    EXPECT_GT(last.value("stats").toObject().value("nak").toInt(), 0);
    EXPECT_TRUE(last.value("stats").toObject().contains("turnaroundMs"));
}

namespace {

// fxhost as a child whose lines of output are kept with the time each came,
// stopped by a signal of the test's choosing and timed from it.
class TimedHost {
public:
    explicit TimedHost(const QStringList &args)
    {
        clock_.start();
        process_.start(QStringLiteral(FXHOST_PATH), args);
        process_.waitForStarted(kRunLimitMs);
    }
    ~TimedHost()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
        Take();
        fxtest::ExpectNoSanitizerReport(err, "fxhost");
    }
    qint64 NowMs() const { return clock_.elapsed(); }
    bool Running() const { return process_.state() == QProcess::Running; }
    // Takes output until `done` holds or `ms` have passed; whether it held.
    bool Collect(int ms, const std::function<bool()> &done = nullptr)
    {
        const qint64 until = NowMs() + ms;
        while (!(done && done()) && NowMs() < until && Running()) {
            process_.waitForReadyRead(5);
            Take();
        }
        Take();
        return done && done();
    }
    // Sends `signal` and waits up to `limitMs` for the end: how long it
    // took, -1 when it did not end (or had ended before: pid 0 would be the
    // test's own process group).
    qint64 Signal(int signal, int limitMs)
    {
        if (!Running() || process_.processId() <= 0)
            return -1;
        QElapsedTimer took;
        took.start();
        ::kill(pid_t(process_.processId()), signal);
        const bool ended = process_.waitForFinished(limitMs);
        const qint64 ms = took.elapsed();
        Take();
        return ended ? ms : -1;
    }
    int Status() const
    {
        return process_.state() == QProcess::NotRunning
                       && process_.exitStatus() == QProcess::NormalExit
                   ? process_.exitCode()
                   : -1;
    }
    struct Line {
        qint64 atMs;
        QString text;
    };
    QVector<Line> lines;
    QString err;

private:
    void Take()
    {
        err += QString::fromUtf8(process_.readAllStandardError());
        while (process_.canReadLine())
            lines.append({NowMs(), QString::fromUtf8(process_.readLine()).trimmed()});
    }
    QElapsedTimer clock_;
    QProcess process_;
};

QString Joined(const QVector<TimedHost::Line> &lines)
{
    QStringList texts;
    for (const TimedHost::Line &l : lines)
        texts << QStringLiteral("%1 ms: %2").arg(l.atMs).arg(l.text);
    return texts.join(QLatin1Char('\n'));
}

struct StopCase {
    const char *what;
    QStringList options;  // besides the line, the driver and the answer time
    // Requests the controller hears before it falls silent, the last of
    // them never answered (0: silent from the start, its first one ignored).
    int heard;
    int signal;
    int status;
    bool writes;  // D100=5 is written: it is said to be not confirmed
};

}  // namespace

// With an answer time of 30 s every wait is long: for a reply, for the
// time to probe a line out of step, for the first probe, for a write's
// confirmation. A stop is seen within a slice of any of them.
TEST(RealTimeStop, EndsARunWithinHalfASecondInEveryWait)
{
    const StopCase cases[] = {
        // Values were read: a stopped live run is a good one.
        {"a read waits for its reply", {"D0", "M0:8"}, 3, SIGINT, 0, false},
        {"a read waits for its reply, SIGTERM", {"D0", "M0:8"}, 3, SIGTERM, 0, false},
        {"a line out of step waits to probe", {"D0", "--timeout", "200"}, 3, SIGINT, 0, false},
        // Nothing was ever read.
        {"the first probe waits, SIGHUP", {"D0"}, 0, SIGHUP, 1, false},
        {"a write waits for its confirmation", {"--write", "D100=5"}, 2, SIGINT, 1, true},
        {"a write waits behind the first probe", {"--write", "D100=5", "D0"}, 0, SIGINT, 1, true},
        // No rate is tried after the stop.
        {"detection waits for an ENQ", {"--detect"}, 0, SIGINT, 1, false},
    };
    for (const StopCase &c : cases) {
        fxsim::Options options;
        // Time to fall silent before the reply to the last request heard
        // goes out (a silent controller sends nothing it had queued).
        options.timing.turnaroundUs = 50000;
        PtyController plc(options);
        ASSERT_TRUE(plc.ready);
        plc.server.SetAnswering(c.heard > 0);
        TimedHost host(QStringList {"--port", plc.path, "--driver", QStringLiteral(FX_DRIVER_PATH),
                                    "--answer-ms", "30000"}
                       + c.options);
        const uint64_t heard = uint64_t(qMax(c.heard, 1));
        const auto frames = [&] {
            return plc.server.Counts().requests + plc.server.Counts().enquiries;
        };
        ASSERT_TRUE(host.Collect(kRunLimitMs, [&] { return frames() >= heard; }))
            << c.what << qPrintable(host.err);
        plc.server.SetAnswering(false);
        host.Collect(1000);
        ASSERT_TRUE(host.Running()) << c.what << qPrintable(host.err);
        // The last frame is out and waited for: within the answer time
        // nothing else goes out.
        EXPECT_EQ(frames(), heard) << c.what;
        // Four times the bound is plenty to tell a late end from none.
        const qint64 tookMs = host.Signal(c.signal, 2000);
        EXPECT_GE(tookMs, 0) << c.what << ": did not end";
        EXPECT_LT(tookMs, 500) << c.what;
        EXPECT_EQ(host.Status(), c.status) << c.what << qPrintable(host.err);
        if (c.writes) {
            EXPECT_TRUE(Joined(host.lines).contains("write D100=5: interrupted, not confirmed"))
                << c.what << qPrintable(Joined(host.lines));
            EXPECT_TRUE(host.err.contains("fxhost: writes not confirmed: D100=5"))
                << c.what << qPrintable(host.err);
        }
    }
}

namespace {

// A refresh of the plain live output: its "# " statistics line, when it
// came, and the rows after it.
struct Screen {
    qint64 atMs;
    QString stats;
    QStringList rows;
};

QVector<Screen> ScreensOf(const QVector<TimedHost::Line> &lines)
{
    QVector<Screen> screens;
    for (const TimedHost::Line &l : lines) {
        if (l.text.startsWith(QLatin1String("# ")))
            screens.append({l.atMs, l.text, {}});
        else if (!screens.isEmpty())
            screens.last().rows << l.text;
    }
    return screens;
}

const QLatin1String kWaitingForQuiet("  waiting for a quiet line");

bool InStepWithD0Read(const Screen &s)
{
    return !s.stats.contains(kWaitingForQuiet)
           && PlainRowsOf(s.rows).value(QStringLiteral("D0")).state == QLatin1String("ok");
}

// Past a request's time-out, with its frame still not accounted for: the
// line is out of step.
bool OutOfStepAndSaysSo(const Screen &s)
{
    static const QRegularExpression noReply(QStringLiteral("  no reply ([0-9]+)  "));
    return s.stats.contains(kWaitingForQuiet) && noReply.match(s.stats).captured(1).toInt() > 0;
}

}  // namespace

// A controller that falls silent leaves the line out of step once the
// request's time-out has passed (300 ms): the refreshes go on and say so,
// however long the wait for the next probe is.
TEST(RealTimeLiveView, GoesOnAndSaysSoWhileWaitingForAQuietLine)
{
    const struct {
        const char *what;
        QStringList options;
    } cases[] = {
        {"the next probe 30 s away", {"--answer-ms", "30000"}},
        {"the default answer time", {}},
    };
    constexpr int kIntervalMs = 200;
    constexpr int kWithinMs = 2000;
    for (const auto &c : cases) {
        PtyController plc;
        ASSERT_TRUE(plc.ready);
        plc.memory.Set("D", 0, 17);
        TimedHost host(plc.HostArgs(
            QStringList {"D0", "--interval", QString::number(kIntervalMs)} + c.options, 300));
        // Answered, the line is in step and says nothing of waiting.
        ASSERT_TRUE(host.Collect(kRunLimitMs,
                                 [&] {
                                     const QVector<Screen> screens = ScreensOf(host.lines);
                                     return screens.size() >= 2
                                            && InStepWithD0Read(screens[screens.size() - 2]);
                                 }))
            << c.what << "\n"
            << qPrintable(Joined(host.lines));
        const qint64 silentAtMs = host.NowMs();
        plc.server.SetAnswering(false);
        const auto waitingTwice = [&] {
            const QVector<Screen> screens = ScreensOf(host.lines);
            for (int i = 1; i < screens.size(); ++i) {
                if (screens[i - 1].atMs >= silentAtMs && screens[i].atMs <= silentAtMs + kWithinMs
                    && OutOfStepAndSaysSo(screens[i - 1]) && OutOfStepAndSaysSo(screens[i]))
                    return i;
            }
            return 0;
        };
        host.Collect(kWithinMs, [&] { return waitingTwice() > 0; });
        const int second = waitingTwice();
        EXPECT_GT(second, 0) << c.what << ": silent at " << silentAtMs << " ms\n"
                             << qPrintable(Joined(host.lines));
        if (second > 0) {
            const QVector<Screen> screens = ScreensOf(host.lines);
            // Refreshes an interval apart, give or take a slice of the wait.
            EXPECT_LE(screens[second].atMs - screens[second - 1].atMs, 3 * kIntervalMs) << c.what;
        }
        EXPECT_GE(host.Signal(SIGINT, 2000), 0) << c.what;
        EXPECT_EQ(host.Status(), 0) << c.what << qPrintable(host.err);
    }
}

// A controller that answers slowly but within the answer time keeps the
// line in step: a request waiting within its time-out is no wait for a
// quiet line, and no refresh says so.
TEST(RealTimeLiveView, ASlowControllerThatAnswersIsNoWaitForAQuietLine)
{
    fxsim::Options options;
    options.timing.turnaroundUs = 400000;
    PtyController plc(options);
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 0, 17);
    TimedHost host(plc.HostArgs({"D0", "--interval", "100", "--answer-ms", "1000"}));
    host.Collect(2500);
    const QVector<Screen> screens = ScreensOf(host.lines);
    ASSERT_GE(screens.size(), 5) << qPrintable(Joined(host.lines));
    // The line just opened is probed first; from the first read on it is in step.
    int read = 0;
    for (const Screen &s : screens) {
        read += InStepWithD0Read(s);
        if (read > 0) {
            EXPECT_FALSE(s.stats.contains(kWaitingForQuiet)) << qPrintable(s.stats);
        }
    }
    EXPECT_GE(read, 3) << qPrintable(Joined(host.lines));
    EXPECT_GE(host.Signal(SIGINT, 2000), 0);
    EXPECT_EQ(host.Status(), 0) << qPrintable(host.err);
}

// A USB adapter's latency timer (a directory stands in for sysfs): lowered
// at open and said once, and the statistics give what it is now.
TEST(EndToEnd, AUsbAdaptersLatencyTimerIsLoweredSaidAndInTheStatistics)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath(
        QStringLiteral("bus/usb-serial/devices/%1").arg(plc.path.section(QLatin1Char('/'), -1)));
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile timer(dir + QStringLiteral("/latency_timer"));
    ASSERT_TRUE(timer.open(QIODevice::WriteOnly));
    timer.write("16\n");
    timer.close();
    qputenv("FXHOST_SYSFS_ROOT", QFile::encodeName(root.path()));
    const Outcome o = RunHost(plc.HostArgs({"--once", "--stats", "D0"}));
    qunsetenv("FXHOST_SYSFS_ROOT");
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    EXPECT_EQ(o.err.count(QStringLiteral(": the USB adapter's latency timer lowered from 16 ms to "
                                         "1 ms (by sysfs)\n")),
              1)
        << qPrintable(o.err);
    EXPECT_TRUE(o.err.contains(QStringLiteral("fxhost: USB adapter latency timer 1 ms\n")))
        << qPrintable(o.err);
    // And detection names it among what it found on the line.
    ASSERT_TRUE(timer.open(QIODevice::WriteOnly | QIODevice::Truncate));
    timer.write("16\n");
    timer.close();
    qputenv("FXHOST_SYSFS_ROOT", QFile::encodeName(root.path()));
    const Outcome detected = RunHost(plc.HostArgs({"--detect"}));
    qunsetenv("FXHOST_SYSFS_ROOT");
    EXPECT_TRUE(detected.out.contains(QStringLiteral("\n  USB adapter latency timer: 1 ms\n")))
        << qPrintable(detected.out);
}

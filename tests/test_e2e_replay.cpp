// SPDX-License-Identifier: MIT
// fxhost against fxsim --replay of a site's capture: the capture is written
// in the test, frame by frame, as fxhost captured a run in which D100:2 was
// read, D500 never answered (a late reply thrown away) and R0 was refused.
// The replay shows the same values and the same give-ups; what the capture
// does not hold is answered from the values its reads returned.
#include "support/host_process.h"
#include "support/pcapng_bytes.h"
#include "support/tcp_sim_process.h"
#include "test_sim_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using simtest::Frame;
using simtest::kAck;
using simtest::kEnq;
using simtest::kNak;

// The driver's requests for D100:2 (0x40C8, 4 bytes), D500 (0x43E8) and R0
// (E06), and D101 alone, which the capture does not hold.
const std::string kReadD100x2 = Frame("E0040C804", "EB");
const std::string kReadD500 = Frame("E0043E802", "EE");
const std::string kReadR0 = Frame("E06000002", "D0");
const std::string kReadD101 = Frame("E0040CA02", "F2");
// D100 = 0x1234, D101 = 0x5678; D500 = 77 came too late to count.
const std::string kD100x2Reply = Frame("34127856", "A7");
const std::string kLateD500 = Frame("4D00", "DB");

// A time-out of fxhost's: the reply it waited for never came.
constexpr int64_t kTimeoutUs = 150000;

// Two passes of a site: every try of D500 silent, every one of R0 refused,
// with the enquiries that put the line back in step after each.
std::string SiteCapture(int64_t turnaroundUs = 1200)
{
    fxtest::CaptureBytes c;
    for (int pass = 0; pass < 2; ++pass) {
        c.Out(kReadD100x2).In(kD100x2Reply, "result 1", turnaroundUs);
        // The silence once with an empty reply, once with none: only the
        // late reply, thrown away, follows the request.
        c.Out(kReadD500).In("", "result 41", kTimeoutUs).In(kLateD500, "discarded", 30000);
        c.Out(kEnq, 200000).In(kAck, "result 1", 900);
        c.Out(kReadD500).In(kLateD500, "discarded", kTimeoutUs + 30000);
        c.Out(kEnq, 200000).In(kAck, "result 1", 900);
        for (int attempt = 0; attempt < 2; ++attempt) {
            c.Out(kReadR0).In(kNak, "result 3", turnaroundUs);
            c.Out(kEnq, 200000).In(kAck, "result 1", 900);
        }
    }
    return c.Bytes();
}

using ReplaySimulator = fxtest::TcpSimProcess;  // fxsim --replay on 127.0.0.1

struct Variable {
    QString state;
    QJsonArray values;
};

QMap<QString, Variable> VariablesOf(const QString &out)
{
    QMap<QString, Variable> vars;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        vars[o.value("name").toString()] = {o.value("state").toString(),
                                            o.value("values").toArray()};
    }
    return vars;
}

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        capture = dir.filePath("site.pcapng");
    }
    void Write(const std::string &bytes)
    {
        ASSERT_TRUE(fxtest::WriteBytes(capture.toStdString(), bytes));
    }
    fxtest::HostOutcome Host(const QString &address, const QStringList &more)
    {
        const QStringList args {
            "--tcp",     address,  "--driver",    QStringLiteral(FX_DRIVER_PATH),
            "--once",    "--json", "--retries",   "1",
            "--timeout", "150",    "--answer-ms", "100"};
        return fxtest::RunHostProcess(QStringLiteral(FXHOST_PATH), args + more);
    }

    QTemporaryDir dir;
    QString capture;
};

TEST_F(ReplayTest, FxhostShowsTheSitesValuesAndGiveUps)
{
    Write(SiteCapture());
    ReplaySimulator sim({"--replay", capture});
    ASSERT_FALSE(sim.Address().isEmpty());
    const fxtest::HostOutcome o = Host(sim.Address(), {"D100:2", "D500", "R0"});
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1) << qPrintable(o.err);  // something was given up
    const QMap<QString, Variable> vars = VariablesOf(o.out);
    ASSERT_EQ(vars.size(), 3) << qPrintable(o.out);
    EXPECT_EQ(vars["D100:2"].state, "ok");
    EXPECT_EQ(vars["D100:2"].values, (QJsonArray {0x1234, 0x5678}));
    // The late reply of the capture was thrown away there, and is no answer here.
    EXPECT_EQ(vars["D500"].state, "given-up");
    EXPECT_EQ(vars["R0"].state, "given-up");
    const QString err = sim.Stop();
    // Every request fxhost made was one of the capture's, but for its own
    // probes (short reads from D0) that bring a new line in step.
    for (const QString &line : err.split('\n')) {
        if (line.contains("no reply captured")) {
            EXPECT_TRUE(line.contains("E004000")) << qPrintable(err);
        }
    }
}

TEST_F(ReplayTest, AnswersWhatTheCaptureDoesNotHoldFromWhatItsReadsReturned)
{
    Write(SiteCapture());
    ReplaySimulator sim({"--replay", capture});
    ASSERT_FALSE(sim.Address().isEmpty());
    for (int run = 0; run < 2; ++run) {
        const fxtest::HostOutcome o = Host(sim.Address(), {"D101"});
        ASSERT_TRUE(o.ended);
        EXPECT_EQ(o.status, 0) << qPrintable(o.err);
        const Variable d101 = VariablesOf(o.out).value("D101");
        EXPECT_EQ(d101.state, "ok") << qPrintable(o.out);
        EXPECT_EQ(d101.values, (QJsonArray {0x5678}));
    }
    const QString err = sim.Stop();
    const QString note = QStringLiteral("no reply captured for \"\\x02E0040CA02\\x03F2\"");
    EXPECT_EQ(err.count(note), 1) << qPrintable(err);  // once, for two runs
    // fxhost's own probes (short reads from D0) aside.
    int misses = 0;
    for (const QString &line : err.split('\n'))
        misses += line.contains("no reply captured") && !line.contains("E004000");
    EXPECT_EQ(misses, 1) << qPrintable(err);
}

// A capture whose writer was stopped mid-block is replayed up to the cut,
// and fxsim says where it was cut.
TEST_F(ReplayTest, SaysWhereACaptureCutMidBlockEnds)
{
    const std::string whole = SiteCapture();
    Write(whole + fxtest::PacketBlock(1, fxtest::kOutbound, kReadD101).substr(0, 20));
    ReplaySimulator sim({"--replay", capture});
    ASSERT_FALSE(sim.Address().isEmpty());
    const fxtest::HostOutcome o = Host(sim.Address(), {"D100:2"});
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    EXPECT_EQ(VariablesOf(o.out).value("D100:2").values, (QJsonArray {0x1234, 0x5678}));
    const QString err = sim.Stop();
    EXPECT_TRUE(err.contains(QStringLiteral("the capture is cut off at byte %1 (its writer was "
                                            "stopped mid-block); only what came before is replayed")
                                 .arg(whole.size())))
        << qPrintable(err);
}

// What the capture lacks is zero, as the captured controller's memory is
// unknown there: not the simulated model's power-on system devices.
TEST_F(ReplayTest, AnswersSystemDevicesTheCaptureLacksWithZeros)
{
    Write(SiteCapture());
    ReplaySimulator sim({"--replay", capture});
    ASSERT_FALSE(sim.Address().isEmpty());
    const fxtest::HostOutcome o = Host(sim.Address(), {"SD8001", "SD8000", "SM8000"});
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    const QMap<QString, Variable> vars = VariablesOf(o.out);
    for (const char *name : {"SD8001", "SD8000", "SM8000"}) {
        EXPECT_EQ(vars.value(name).state, "ok") << name << qPrintable(o.out);
        EXPECT_EQ(vars.value(name).values, (QJsonArray {0})) << name << qPrintable(o.out);
    }
    const QString err = sim.Stop();
    EXPECT_EQ(err.count("what the capture holds no read of is answered as 0"), 1)
        << qPrintable(err);
}

// fxhost starts fxsim on a pseudo-terminal itself, told to replay.
TEST_F(ReplayTest, ReplaysOnAPseudoTerminalThatFxhostStarts)
{
    Write(SiteCapture());
    const QStringList args {"--sim",       QStringLiteral(FXSIM_PATH),
                            "--sim-arg",   "--replay=" + capture,
                            "--driver",    QStringLiteral(FX_DRIVER_PATH),
                            "--once",      "--json",
                            "--retries",   "1",
                            "--timeout",   "150",
                            "--answer-ms", "100",
                            "D100:2",      "R0"};
    const fxtest::HostOutcome o = fxtest::RunHostProcess(QStringLiteral(FXHOST_PATH), args);
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1) << qPrintable(o.err);
    const QMap<QString, Variable> vars = VariablesOf(o.out);
    EXPECT_EQ(vars.value("D100:2").values, (QJsonArray {0x1234, 0x5678})) << qPrintable(o.out);
    EXPECT_EQ(vars.value("R0").state, "given-up");
}

// The statistics' turnaround of a replay with --replay-timing is the
// capture's, not the simulator's own (well under a millisecond).
class RealTimeReplay : public ReplayTest { };

TEST_F(RealTimeReplay, ReplayTimingGivesTheCapturedTurnaround)
{
    constexpr int kTurnaroundMs = 120;
    Write(SiteCapture(kTurnaroundMs * 1000));
    ReplaySimulator sim({"--replay", capture, "--replay-timing"});
    ASSERT_FALSE(sim.Address().isEmpty());
    const fxtest::HostOutcome o = Host(sim.Address(), {"D100:2", "--stats"});
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    EXPECT_EQ(VariablesOf(o.out).value("D100:2").values, (QJsonArray {0x1234, 0x5678}));
    QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("turnaround[^0-9]*([0-9.]+) ms")).match(o.err);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(o.err);
    EXPECT_GE(m.captured(1).toDouble(), kTurnaroundMs);
    EXPECT_LT(m.captured(1).toDouble(), kTurnaroundMs + 60);
}

}  // namespace

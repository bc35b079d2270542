// SPDX-License-Identifier: MIT
// fxhost's speed switch against the controller on a pseudo-terminal, whose
// port hears only a host at its own rate: the switch at start, one that is
// not answered, a restart in the middle of a run and the recovery from it,
// and a controller that kept the new rate while the host went back.
#include "sim/options.h"
#include "support/host_process.h"
#include "support/sim_controller.h"
#include "support/socat_pair.h"
#include "support/terminal_run.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using fxtest::HostProcess;
using fxtest::PlainRowsOf;

namespace {

// Speed tests wait out missing replies often: a short time-out.
struct PtyController : fxtest::PtyController {
    explicit PtyController(const fxsim::Options &options = fxsim::Options())
        : fxtest::PtyController(options, 200)
    {
    }
};

fxtest::HostOutcome RunHost(const QStringList &args)
{
    return fxtest::RunHostProcess(QStringLiteral(FXHOST_PATH), args);
}

// One byte within a second, or 0.
char ReadOne(int fd)
{
    pollfd p {fd, POLLIN, 0};
    char c = 0;
    return poll(&p, 1, 1000) == 1 && read(fd, &c, 1) == 1 ? c : 0;
}

// Switches the controller as a host would and leaves the line at 9600, as a
// host that missed the ACK would.
bool SwitchBehindTheHostsBack(const QString &path)
{
    const int fd = open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    const char enq = 0x05;
    const char frame[] = "\x02"
                         "A5\x03"
                         "79";
    const bool ok = write(fd, &enq, 1) == 1 && ReadOne(fd) == 0x06 && write(fd, frame, 6) == 6
                    && ReadOne(fd) == 0x06;
    close(fd);
    return ok;
}

}  // namespace

TEST(SpeedSwitch, FxhostSwitchesTo115200AndReadsAndWritesThere)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 100, 1234);
    const fxtest::HostOutcome o = RunHost(
        plc.HostArgs({"--switch-baud", "115200", "--write", "D101=7", "D100:2", "--once"}));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    EXPECT_TRUE(o.err.contains("fxhost: line speed: switched to 115200 baud")) << qPrintable(o.err);
    EXPECT_EQ(PlainRowsOf(o.out).value("D100").decimal, "1234") << qPrintable(o.out);
    EXPECT_EQ(plc.memory.Get("D", 101).value_or(0), 7u);
    EXPECT_EQ(plc.server.Counts().switches, 1u);
    EXPECT_EQ(plc.server.Counts().misheard, 0u);
    // The controller stays at 115200: a host at 9600 is not understood now.
    const fxtest::HostOutcome after = RunHost(plc.HostArgs({"--retries", "0", "D100", "--once"}));
    EXPECT_EQ(after.status, 1);
    EXPECT_GT(plc.server.Counts().misheard, 0u);
}

// A controller keeps a switched rate until it restarts: the next run finds
// it there, whichever rate that run asks for.
TEST(SpeedSwitch, ASecondRunFindsTheControllerAtTheRateTheFirstLeftIt)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 100, 4321);
    const fxtest::HostOutcome first = RunHost(
        plc.HostArgs({"--switch-baud", "115200", "D100", "--once"}));
    ASSERT_EQ(first.status, 0) << qPrintable(first.err);
    struct Case {
        const char *asked;
        const char *said;
    };
    const Case cases[] = {
        {"115200", "fxhost: line speed: the controller already runs at 115200 baud"},
        {"38400", "fxhost: line speed: the controller runs at 115200 baud, switched earlier; "
                  "staying there"},
    };
    for (const Case &c : cases) {
        const fxtest::HostOutcome o = RunHost(
            plc.HostArgs({"--switch-baud", c.asked, "--retries", "0", "D100", "--once"}));
        ASSERT_TRUE(o.ended);
        EXPECT_EQ(o.status, 0) << c.asked << qPrintable(o.err);
        EXPECT_TRUE(o.err.contains(c.said)) << qPrintable(o.err);
        EXPECT_EQ(PlainRowsOf(o.out).value("D100").decimal, "4321") << qPrintable(o.out);
    }
    EXPECT_EQ(plc.server.Counts().switches, 1u);
}

TEST(SpeedSwitch, AnUnansweredSwitchStaysAt9600AndSaysSo)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.server.SetAnswering(false);
    const fxtest::HostOutcome o = RunHost(
        plc.HostArgs({"--switch-baud", "57600", "--retries", "0", "D0", "--once"}, 50));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.contains(
        "fxhost: line speed: the switch to 57600 baud was not answered; staying at 9600"))
        << qPrintable(o.err);
    // ENQ three times, then no switch frame; one ENQ at each rate a switched
    // port may hold, none understood; then a probe at 9600 before the read.
    EXPECT_EQ(plc.server.Counts().enquiries, 3u);
    EXPECT_EQ(plc.server.Counts().misheard, 4u);
    EXPECT_EQ(plc.server.Counts().switches, 0u);
}

TEST(SpeedSwitch, AfterARestartInTheMiddleOfARunTheHostGoesBackTo9600AndSwitchesAgain)
{
    fxsim::Options options;
    options.resetAfter = 12;  // the switch, then a few passes
    PtyController plc(options);
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 0, 5);
    HostProcess host(QStringLiteral(FXHOST_PATH),
                     plc.HostArgs({"--switch-baud", "115200", "--retries", "1", "--interval", "30",
                                   "D0", "R0", "M0:8"},
                                  50));
    ASSERT_TRUE(host.WaitForError("line speed: switched to 115200 baud"));
    ASSERT_TRUE(host.WaitForError("line speed: 3 exchanges in a row given up at 115200 baud; "
                                  "switched to 115200 baud again"));
    plc.memory.Set("D", 0, 4242);
    EXPECT_TRUE(host.WaitForOutput("D0 4242 "));
    const fxtest::HostOutcome o = host.Finish(true);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    EXPECT_EQ(plc.server.Counts().restarts, 1u);
    EXPECT_EQ(plc.server.Counts().switches, 2u);
}

TEST(SpeedSwitch, AControllerThatKeptTheNewRateIsFoundThere)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 0, 77);
    ASSERT_TRUE(SwitchBehindTheHostsBack(plc.path));
    HostProcess host(
        QStringLiteral(FXHOST_PATH),
        plc.HostArgs({"--switch-baud", "115200", "--retries", "0", "--interval", "30", "D0"}, 50));
    ASSERT_TRUE(host.WaitForError("line speed: the controller already runs at 115200 baud"));
    EXPECT_TRUE(host.WaitForOutput("D0 77 "));
    const fxtest::HostOutcome o = host.Finish(true);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    EXPECT_EQ(plc.server.Counts().switches, 1u);
}

TEST(SpeedSwitch, ARefusedSwitchIsFinal)
{
    fxsim::Options options;
    options.faults.nak = 1;  // every request is answered with NAK; ENQ still with ACK
    PtyController plc(options);
    ASSERT_TRUE(plc.ready);
    const fxtest::HostOutcome o = RunHost(
        plc.HostArgs({"--switch-baud", "38400", "--fallback-after", "1", "--retries", "0", "D0",
                      "R0", "M0:8", "--once"}));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.contains("line speed: the controller refused 38400 baud; staying at 9600"))
        << qPrintable(o.err);
    // Three give-ups in a row, and not one more attempt.
    EXPECT_EQ(plc.server.Counts().enquiries, 1u);
    EXPECT_EQ(plc.server.Counts().switches, 0u);
}

TEST(SpeedSwitch, OnADeadLineTheSwitchIsTriedAgainButTheSameOutcomeIsToldOnce)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.server.SetAnswering(false);
    HostProcess host(QStringLiteral(FXHOST_PATH),
                     plc.HostArgs({"--switch-baud", "115200", "--retries", "0", "--fallback-after",
                                   "1", "--interval", "30", "D0", "R0"},
                                  30));
    ASSERT_TRUE(host.WaitForError("an exchange given up at 9600 baud"));
    // Every attempt ends with an ENQ at 115200, which the port at 9600 mishears.
    const uint64_t misheard = plc.server.Counts().misheard;
    ASSERT_TRUE(host.WaitUntil([&] { return plc.server.Counts().misheard >= misheard + 2; }));
    const fxtest::HostOutcome o = host.Finish(true);
    EXPECT_EQ(o.status, 1) << qPrintable(o.err);  // nothing was ever read
    EXPECT_EQ(o.err.count("line speed: "), 2) << qPrintable(o.err);
    EXPECT_TRUE(o.err.contains("fxhost: line speed: an exchange given up at 9600 baud; the switch "
                               "to 115200 baud was not answered; staying at 9600"))
        << qPrintable(o.err);
}

namespace {

// fxhost's live table with its stderr thrown away, so that only the table
// can show the speed.
QByteArray TableShowing(const QStringList &args, const QByteArray &until)
{
    return fxtest::ShownOnATerminal(FXHOST_PATH, args, until, fxtest::Stderr::Discarded,
                                    fxtest::kHostRunLimitMs);
}

}  // namespace

TEST(SpeedSwitch, TheLiveTableShowsTheSpeedAndItsChanges)
{
    fxsim::Options options;
    options.resetAfter = 12;
    PtyController plc(options);
    ASSERT_TRUE(plc.ready);
    const QByteArray again("line speed: 3 exchanges in a row given up at 115200 baud; switched to "
                           "115200 baud again");
    const QByteArray shown = TableShowing(plc.HostArgs({"--switch-baud", "115200", "--retries", "1",
                                                        "--interval", "30", "D0", "R0", "M0:8"},
                                                       50),
                                          again);
    EXPECT_TRUE(shown.contains("9600 baud, switching to 115200")) << shown.constData();
    EXPECT_TRUE(shown.contains("line speed: switched to 115200 baud")) << shown.constData();
    EXPECT_TRUE(shown.contains(again)) << shown.constData();
}

using fxtest::SocatPair;

// The pty keeps 8N1 although fxhost asks for 7E1: the switch still goes out
// and is answered. (Each end of a socat pair has a rate of its own, so the
// simulator hears every rate here.)
TEST(RealTimeSocat, TheSpeedSwitchWorksOverASocatPair)
{
    SocatPair pair;
    ASSERT_TRUE(pair.Ready()) << "socat did not make its pseudo-terminals";
    ASSERT_TRUE(pair.StartSimulator({"--set", "D100=2468"}));
    const QStringList host {
        "--port",        pair.HostEnd(), "--driver", QStringLiteral(FX_DRIVER_PATH),
        "--switch-baud", "115200",       "D100",     "--once"};
    const fxtest::HostOutcome first = RunHost(host);
    ASSERT_TRUE(first.ended);
    EXPECT_EQ(first.status, 0) << qPrintable(first.err);
    EXPECT_TRUE(first.err.contains("fxhost: line speed: switched to 115200 baud"))
        << qPrintable(first.err);
    EXPECT_EQ(PlainRowsOf(first.out).value("D100").decimal, "2468") << qPrintable(first.out);
}

// fxhost --detect against the simulated controller: found at every rate it
// may hold, named by its model, in RUN and STOP, over TCP, and nothing found
// where nothing answers.
#include "sim/options.h"
#include "sim/systemdevices.h"
#include "support/host_process.h"
#include "support/sim_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

fxtest::HostOutcome RunHost(const QStringList &args)
{
    return fxtest::RunHostProcess(QStringLiteral(FXHOST_PATH), args);
}

fxsim::Options ModelOptions(const char *model, int startBaud, bool stop)
{
    fxsim::Options options;
    options.model = fxsim::FindModel(model);
    options.line.baud = startBaud;
    options.timing.stopMode = stop;
    options.timing.scanMs = stop ? 0 : 10;
    return options;
}

}  // namespace

// A controller that an earlier session switched still holds that rate.
TEST(Detect, FindsAndNamesTheControllerAtEveryRateItMayHold)
{
    struct Case {
        const char *model;
        int baud;
        const char *named;
    } const cases[] = {
        {"fx3u", 9600, "model: FX3U/FX3UC 3.10; SD8001 (D8001) 24310, SD8101 (D8101) 16310"},
        {"fx3g", 19200, "model: FX3G/FX3GC 1.80; SD8001 (D8001) 26180, SD8101 (D8101) 28180"},
        {"fx3u", 38400, "model: FX3U/FX3UC 3.10"},
        {"fx3g", 57600, "model: FX3G/FX3GC 1.80"},
        {"fx3u", 115200, "model: FX3U/FX3UC 3.10"},
    };
    for (const Case &c : cases) {
        fxtest::PtyController plc(ModelOptions(c.model, c.baud, false), 0);
        ASSERT_TRUE(plc.ready);
        const fxtest::HostOutcome o = RunHost(
            {"--port", plc.path, "--driver", QStringLiteral(FX_DRIVER_PATH), "--detect"});
        ASSERT_TRUE(o.ended);
        EXPECT_EQ(o.status, 0) << c.baud << qPrintable(o.out) << qPrintable(o.err);
        EXPECT_TRUE(o.out.contains(QStringLiteral("controller at %1 baud, ").arg(c.baud)))
            << qPrintable(o.out);
        EXPECT_TRUE(o.out.contains(QLatin1String(c.named))) << qPrintable(o.out);
        EXPECT_TRUE(o.out.contains(QStringLiteral("mode: RUN; SM8000 (M8000) 1")))
            << qPrintable(o.out);
        EXPECT_TRUE(o.out.contains(QStringLiteral("watchdog: 200 ms"))) << qPrintable(o.out);
        // One ENQ at each rate below it, none above.
        EXPECT_EQ(o.out.count(QStringLiteral("  ENQ at ")),
                  1 + QVector<int>({9600, 19200, 38400, 57600, 115200}).indexOf(c.baud))
            << qPrintable(o.out);
        EXPECT_EQ(plc.server.Counts().switches, 0u);  // nothing changed in the controller
    }
}

TEST(Detect, JsonIsOneObjectWithTheSameFindings)
{
    fxtest::PtyController plc(ModelOptions("fx3g", 9600, true), 0);
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("SM", 4, 1);  // M8004: an error
    plc.memory.Set("SD", 4, 8065);
    const fxtest::HostOutcome o = RunHost(
        {"--port", plc.path, "--driver", QStringLiteral(FX_DRIVER_PATH), "--detect", "--json"});
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    ASSERT_EQ(o.out.count('\n'), 1) << qPrintable(o.out);
    const QJsonObject j = QJsonDocument::fromJson(o.out.toUtf8()).object();
    EXPECT_TRUE(j.value("answered").toBool());
    EXPECT_EQ(j.value("baud").toInt(), 9600);
    EXPECT_EQ(j.value("format").toString(), QStringLiteral("7E1"));
    EXPECT_EQ(j.value("model").toString(), QStringLiteral("FX3G/FX3GC 1.80"));
    EXPECT_EQ(j.value("D8001").toInt(), 26180);
    EXPECT_EQ(j.value("D8101").toInt(), 28180);
    EXPECT_EQ(j.value("family").toInt(), 26);
    EXPECT_EQ(j.value("version").toString(), QStringLiteral("1.80"));
    EXPECT_EQ(j.value("mode").toString(), QStringLiteral("STOP"));
    EXPECT_EQ(j.value("M8000").toInt(), 0);
    EXPECT_EQ(j.value("D8000").toInt(), 200);
    EXPECT_EQ(j.value("M8004").toInt(), 1);
    EXPECT_EQ(j.value("D8004").toInt(), 8065);
    EXPECT_EQ(j.value("M8005").toInt(), 0);
    EXPECT_EQ(j.value("tried").toArray().size(), 1);
    EXPECT_GE(j.value("tried").toArray().at(0).toObject().value("roundTripMs").toDouble(), 0.0);
}

TEST(Detect, OverTcpOnlyTheControllerBehindTheGatewayIsAsked)
{
    fxtest::TcpController plc(ModelOptions("fx3u", 9600, false));
    ASSERT_TRUE(plc.ready);
    const fxtest::HostOutcome o = RunHost(
        {"--tcp", plc.address, "--driver", QStringLiteral(FX_DRIVER_PATH), "--detect"});
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.out) << qPrintable(o.err);
    EXPECT_TRUE(o.out.contains(QStringLiteral("ENQ at the gateway's rate: ACK")))
        << qPrintable(o.out);
    EXPECT_TRUE(o.out.contains(QStringLiteral("model: FX3U/FX3UC 3.10"))) << qPrintable(o.out);
}

// Given variables as well, it detects first and then reads them at the rate
// it found.
TEST(Detect, ThenPollsTheVariablesAtTheRateItFound)
{
    fxtest::PtyController plc(ModelOptions("fx3u", 57600, false), 0);
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 100, 4321);
    const fxtest::HostOutcome o = RunHost({"--port", plc.path, "--driver",
                                           QStringLiteral(FX_DRIVER_PATH), "--detect", "--once",
                                           "D100"});
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    EXPECT_TRUE(o.out.contains(QStringLiteral("controller at 57600 baud"))) << qPrintable(o.out);
    EXPECT_EQ(fxtest::PlainRowsOf(o.out).value("D100").decimal, QStringLiteral("4321"))
        << qPrintable(o.out);
}

// Nothing answers: what was tried, who else holds the port, exit 1, and no
// longer than the tries' time-outs and quiet waits take.
TEST(RealTimeDetect, WhereNothingAnswersItSaysWhatItTriedAndEndsSoon)
{
    fxtest::PtyController plc(fxsim::Options(), 0);
    ASSERT_TRUE(plc.ready);
    plc.server.SetAnswering(false);
    const auto start = std::chrono::steady_clock::now();
    const fxtest::HostOutcome o = RunHost(
        {"--port", plc.path, "--driver", QStringLiteral(FX_DRIVER_PATH), "--detect"});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1) << qPrintable(o.out);
    for (int baud : {9600, 19200, 38400, 57600, 115200})
        EXPECT_TRUE(o.out.contains(QStringLiteral("  ENQ at %1 baud: nothing").arg(baud)))
            << qPrintable(o.out);
    // This test's own process holds the controller's end of the line.
    EXPECT_TRUE(o.out.contains(QStringLiteral("no controller answered; the port is also open in ")))
        << qPrintable(o.out);
    EXPECT_TRUE(o.out.contains(QStringLiteral("(PID %1)").arg(getpid()))) << qPrintable(o.out);
    // Five ENQs of 203 ms each, with 200 ms of quiet before the four after
    // the first, and the start of the programs.
    EXPECT_LT(took, std::chrono::milliseconds(5 * 203 + 4 * 200 + 1500));
}

TEST(Detect, ARefusedGatewayIsNoController)
{
    // A port on 127.0.0.1 that was free a moment ago: nobody listens there.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length), 0);
    close(fd);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(ntohs(a.sin_port));
    const fxtest::HostOutcome o = RunHost(
        {"--tcp", address, "--driver", QStringLiteral(FX_DRIVER_PATH), "--detect"});
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1) << qPrintable(o.out) << qPrintable(o.err);
    EXPECT_TRUE(o.err.contains(QStringLiteral("refused"))) << qPrintable(o.err);
    EXPECT_TRUE(o.out.contains(QStringLiteral("no connection to the gateway at ") + address))
        << qPrintable(o.out);
    EXPECT_TRUE(o.out.contains(QStringLiteral("no controller answered"))) << qPrintable(o.out);
}

// The simulator fxhost starts itself holds a switched rate when told to: the
// line's rate is then not handed to it as well.
TEST(Detect, FindsTheSimulatorItStartsAtASwitchedRate)
{
    const fxtest::HostOutcome o = RunHost({"--driver", QStringLiteral(FX_DRIVER_PATH), "--sim",
                                           QStringLiteral(FXSIM_PATH),
                                           "--sim-arg=--start-baud=57600", "--detect"});
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.out) << qPrintable(o.err);
    EXPECT_TRUE(o.out.contains(QStringLiteral("controller at 57600 baud"))) << qPrintable(o.out);
}

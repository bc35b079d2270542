// SPDX-License-Identifier: MIT
// fxhost --detect against the simulated controller: found at every rate it
// may hold, named by its model, in RUN and STOP, over TCP, and nothing found
// where nothing answers; the answer time it settles on is never shorter than
// what it was given or measured.
#include "sim/controller.h"
#include "sim/devicemap.h"
#include "sim/options.h"
#include "sim/session.h"
#include "sim/systemdevices.h"
#include "support/far_end.h"
#include "support/host_process.h"
#include "support/pcapng_reader.h"
#include "support/sim_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <netinet/in.h>
#include <random>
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

// The simulated controller on a pseudo-terminal the test drives, in 8N1,
// that loses every reply to a read of the areas in `lost`.
class LossyController {
public:
    LossyController(const fxsim::Options &options, std::vector<fxsim::Area> lost)
        : session_(memory, options), lost_(std::move(lost))
    {
    }
    // Starts answering: the memory is the far end's from now on.
    bool Start()
    {
        far_ = std::make_unique<fxtest::FarEnd>(
            [this](const std::string &came, int64_t nowUs) { return React(came, nowUs); });
        return far_->Ready();
    }
    QString Path() const { return far_->Path(); }
    fxsim::Memory memory;

private:
    std::vector<fxtest::FarEnd::Out> React(const std::string &came, int64_t nowUs)
    {
        std::vector<fxtest::FarEnd::Out> out;
        auto keep = [&](const std::vector<fxsim::Outgoing> &replies) {
            for (const fxsim::Outgoing &r : replies) {
                if (!Lost(r.request))
                    out.push_back({r.dueUs, r.bytes});
            }
        };
        if (!came.empty())
            keep(session_.Feed(came, nowUs));
        const int64_t deadline = session_.NextDeadlineUs();
        if (deadline >= 0 && deadline <= nowUs)
            keep(session_.Poll(nowUs));
        return out;
    }
    bool Lost(const std::string &request) const
    {
        const std::optional<fxsim::ReadRequest> read = fxsim::ParseReadRequest(request);
        const fxsim::Region *region = read ? fxsim::FindRegion(read->map, read->address) : nullptr;
        return region && std::find(lost_.begin(), lost_.end(), region->area) != lost_.end();
    }

    fxsim::Session session_;
    std::vector<fxsim::Area> lost_;
    std::unique_ptr<fxtest::FarEnd> far_;
};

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
    EXPECT_EQ(j.value("format").toString(), QStringLiteral("8N1"));  // the pty's own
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
    // As for a port that cannot be opened.
    EXPECT_EQ(o.status, 3) << qPrintable(o.out) << qPrintable(o.err);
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

namespace {

struct AnswerTimeCase {
    const char *what;
    QStringList options;  // fxhost's, besides the line, --detect and the reads
    int d8000;  // the controller's watchdog, ms
    bool taken;  // the report calls the watchdog a plausible answer time
    int answerMs;  // after detection; 0: only bounded below
    int turnaroundUs = 0;  // the controller's extra delay of every answer
    bool paced = false;  // requests and replies take their time on the wire
    double longestAtLeastMs = 0;  // the longest round trip measured
};

// "answer time: X ms from now on; the longest round trip measured Y ms".
bool ReportedAnswerTime(const QString &report, int *answerMs, double *longestMs)
{
    static const QRegularExpression line(
        QStringLiteral("^answer time: (\\d+) ms from now on; the longest round trip measured "
                       "([0-9.]+) ms$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(report);
    *answerMs = m.captured(1).toInt();
    *longestMs = m.captured(2).toDouble();
    return m.hasMatch();
}

}  // namespace

// A watchdog read is adopted only where it is a plausible answer time and
// longer than the one given; the longest round trip measured is a floor as
// well. A shorter time would cut the reads after detection short: every one
// of them must be answered at its first try and show the controller's values.
TEST(Detect, NeverShortensTheAnswerTime)
{
    const AnswerTimeCase cases[] = {
        {"--answer-ms above the watchdog", {"--answer-ms", "400"}, 10, true, 400},
        {"the watchdog above the default", {}, 300, true, 300},
        {"the watchdog above --answer-ms", {"--answer-ms", "250"}, 300, true, 300},
        {"no watchdog", {}, 0, false, 200},
        {"the longest watchdog taken", {}, 60000, true, 60000},
        {"a watchdog beyond a minute", {}, 60001, false, 200},
        {"a watchdog far beyond a minute", {}, 65000, false, 200},
        {"answers 150 ms late", {}, 10, true, 0, 150000, false, 150},
        // With the wire time at 9600 baud the longest read takes longer than
        // the default answer time: only the measurement accounts for it.
        {"answers 150 ms late on a paced line", {}, 10, true, 0, 150000, true, 200},
    };
    for (const AnswerTimeCase &c : cases) {
        fxsim::Options options = ModelOptions("fx3u", 9600, false);
        options.timing.turnaroundUs = c.turnaroundUs;
        options.pace = c.paced;
        fxtest::PtyController plc(options, 0);
        ASSERT_TRUE(plc.ready);
        plc.memory.Set("SD", 0, uint32_t(c.d8000));
        plc.memory.Set("D", 100, 1234);
        plc.memory.Set("D", 101, 0xFFFE);
        const QStringList args = QStringList {"--port", plc.path, "--driver",
                                              QStringLiteral(FX_DRIVER_PATH)}
                                 + QStringList {"--detect", "--once", "--stats", "D100:2"}
                                 + c.options;

        const fxtest::HostOutcome text = RunHost(args);
        ASSERT_TRUE(text.ended) << c.what;
        EXPECT_EQ(text.status, 0) << c.what << qPrintable(text.out) << qPrintable(text.err);
        const QString watchdog = c.taken ? QStringLiteral("watchdog: %1 ms; SD8000 (D8000) %1")
                                         : QStringLiteral("watchdog: %1 ms, not taken as the "
                                                          "answer time; SD8000 (D8000) %1");
        EXPECT_TRUE(text.out.contains(watchdog.arg(c.d8000))) << c.what << qPrintable(text.out);
        int answerMs = 0;
        double longestMs = 0;
        EXPECT_TRUE(ReportedAnswerTime(text.out, &answerMs, &longestMs))
            << c.what << qPrintable(text.out);
        if (c.answerMs > 0) {
            EXPECT_EQ(answerMs, c.answerMs) << c.what;
        } else {
            EXPECT_GE(answerMs, 200) << c.what;  // never below the one it started with
        }
        EXPECT_GE(longestMs, c.longestAtLeastMs) << c.what;
        EXPECT_GE(double(answerMs), longestMs) << c.what;
        const QMap<QString, fxtest::PlainRow> rows = fxtest::PlainRowsOf(text.out);
        EXPECT_EQ(rows.value("D100").decimal, QStringLiteral("1234")) << c.what;
        EXPECT_EQ(rows.value("D100").state, QStringLiteral("ok")) << c.what;
        EXPECT_EQ(rows.value("D101").hex, QStringLiteral("0xFFFE")) << c.what;
        EXPECT_EQ(rows.value("D101").state, QStringLiteral("ok")) << c.what;
        EXPECT_TRUE(text.err.contains(QStringLiteral("fxhost: failed replies: no reply 0, ")))
            << c.what << qPrintable(text.err);
        EXPECT_TRUE(text.err.contains(QStringLiteral(", retries 0, give-ups 0, ")))
            << c.what << qPrintable(text.err);

        const fxtest::HostOutcome json = RunHost(QStringList(args) << "--json");
        ASSERT_TRUE(json.ended) << c.what;
        EXPECT_EQ(json.status, 0) << c.what << qPrintable(json.err);
        const QStringList lines = json.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << c.what << qPrintable(json.out);
        const QJsonObject found = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        EXPECT_EQ(found.value("D8000").toInt(), c.d8000) << c.what;
        const int jsonAnswerMs = found.value("answerMs").toInt();
        const double jsonLongestMs = found.value("longestRoundTripMs").toDouble();
        if (c.answerMs > 0) {
            EXPECT_EQ(jsonAnswerMs, c.answerMs) << c.what;
        } else {
            EXPECT_GE(jsonAnswerMs, 200) << c.what;
        }
        EXPECT_GE(jsonLongestMs, c.longestAtLeastMs) << c.what;
        // Whole milliseconds, the measured time rounded up.
        EXPECT_GE(jsonAnswerMs, int(std::ceil(jsonLongestMs))) << c.what;
        const QJsonObject read = QJsonDocument::fromJson(lines[1].toUtf8()).object();
        EXPECT_EQ(read.value("values").toArray(), QJsonArray({1234, -2})) << c.what;
        EXPECT_EQ(read.value("state").toString(), QStringLiteral("ok")) << c.what;
    }
}

// A flag that was not read is said to be not read: "none" and "ok" are for a
// flag read as 0. The replies of the special relays' block (M8000, M8004,
// M8005) are lost; the registers still name the controller.
TEST(Detect, AFlagNotReadIsNeverShownAsGood)
{
    struct Case {
        const char *what;
        bool lost;  // the block's replies
        int set;  // M8004 and M8005 in the controller
        const char *errors, *battery;
    } const cases[] = {
        {"the flags lost", true, 1, "errors: not read; SM8004 (M8004) not read, SD8004 (D8004) 0",
         "battery: not read; SM8005 (M8005) not read"},
        {"the flags off", false, 0, "errors: none; SM8004 (M8004) 0, SD8004 (D8004) 0",
         "battery: ok; SM8005 (M8005) 0"},
        {"the flags on", false, 1, "errors: error flag on; SM8004 (M8004) 1, SD8004 (D8004) 0",
         "battery: low; SM8005 (M8005) 1"},
    };
    for (const Case &c : cases) {
        LossyController plc(ModelOptions("fx3u", 9600, true),
                            c.lost ? std::vector<fxsim::Area> {fxsim::Area::SM}
                                   : std::vector<fxsim::Area> {});
        plc.memory.Set("SM", 4, uint32_t(c.set));
        plc.memory.Set("SM", 5, uint32_t(c.set));
        ASSERT_TRUE(plc.Start()) << c.what;
        const QStringList args {"--port",   plc.Path(),  "--driver", QStringLiteral(FX_DRIVER_PATH),
                                "--detect", "--retries", "0"};
        const fxtest::HostOutcome o = RunHost(args);
        ASSERT_TRUE(o.ended) << c.what;
        EXPECT_EQ(o.status, 0) << c.what << qPrintable(o.out) << qPrintable(o.err);
        EXPECT_TRUE(o.out.contains(QStringLiteral("model: FX3U/FX3UC 3.10;")))
            << c.what << qPrintable(o.out);
        EXPECT_TRUE(o.out.contains(QLatin1String(c.errors))) << c.what << qPrintable(o.out);
        EXPECT_TRUE(o.out.contains(QLatin1String(c.battery))) << c.what << qPrintable(o.out);

        const fxtest::HostOutcome json = RunHost(QStringList(args) << "--json");
        ASSERT_TRUE(json.ended) << c.what;
        const QJsonObject j = QJsonDocument::fromJson(json.out.toUtf8()).object();
        for (const char *flag : {"M8004", "M8005"}) {
            const QJsonValue v = j.value(QLatin1String(flag));
            EXPECT_EQ(v, c.lost ? QJsonValue() : QJsonValue(c.set))
                << c.what << flag << qPrintable(json.out);
        }
    }
}

// The format shown is the port's own: a pseudo-terminal keeps 8N1 when asked
// for 7E1, and a gateway's line is set at the gateway. The capture's
// interface says the same.
TEST(Detect, TheCharacterFormatIsThePortsOwn)
{
    LossyController pty(ModelOptions("fx3u", 9600, true), {});
    ASSERT_TRUE(pty.Start());
    fxtest::TcpController gateway(ModelOptions("fx3u", 9600, true));
    ASSERT_TRUE(gateway.ready);
    struct Case {
        const char *what;
        QStringList line;
        const char *found;
        QJsonValue format;
        const char *captured;
    } const cases[] = {
        {"a pty that took 8N1",
         {"--port", pty.Path()},
         "controller at 9600 baud, 8N1\n",
         QStringLiteral("8N1"),
         "9600 baud 8N1"},
        {"a gateway",
         {"--tcp", gateway.address},
         "controller at the gateway's rate, character format set by the gateway\n",
         QJsonValue(),
         "raw TCP to a serial device server (rate and character format set by the gateway)"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString capture = dir.filePath(QStringLiteral("detect.pcapng"));
        const QStringList args = c.line + QStringList {"--driver", QStringLiteral(FX_DRIVER_PATH),
                                                       "--detect", "--data-bits",
                                                       "7",        "--parity",
                                                       "even",     "--capture",
                                                       capture};
        const fxtest::HostOutcome o = RunHost(args);
        ASSERT_TRUE(o.ended) << c.what;
        EXPECT_EQ(o.status, 0) << c.what << qPrintable(o.out) << qPrintable(o.err);
        EXPECT_TRUE(o.out.contains(QLatin1String(c.found))) << c.what << qPrintable(o.out);
        const fxtest::Pcapng f = fxtest::ReadPcapng(capture);
        ASSERT_TRUE(f.valid) << c.what << qPrintable(f.error);
        EXPECT_EQ(f.ifDescription, QLatin1String(c.captured)) << c.what;

        const fxtest::HostOutcome json = RunHost(QStringList(args) << "--json");
        ASSERT_TRUE(json.ended) << c.what;
        const QJsonObject j = QJsonDocument::fromJson(json.out.toUtf8()).object();
        EXPECT_TRUE(j.contains("format")) << c.what << qPrintable(json.out);
        EXPECT_EQ(j.value("format"), c.format) << c.what << qPrintable(json.out);
    }
}

namespace {

// Lines on which something answers ENQ with ACK, or may, and no controller
// is: what their far ends send back.
fxtest::FarEnd::React AckEveryByte()
{
    return [](const std::string &came, int64_t nowUs) {
        std::vector<fxtest::FarEnd::Out> out;
        if (!came.empty())
            out.push_back({nowUs, std::string(came.size(), '\x06')});
        return out;
    };
}

// A random control byte every 5 ms, whatever is sent.
fxtest::FarEnd::React Chatter()
{
    return [random = std::mt19937(7), nextUs = int64_t(0)](const std::string &,
                                                           int64_t nowUs) mutable {
        std::vector<fxtest::FarEnd::Out> out;
        for (; nextUs <= nowUs; nextUs += 5000)
            out.push_back({nextUs, std::string(1, char(random() % 0x20))});
        return out;
    };
}

}  // namespace

// A controller is named only where a read of its system devices was answered
// well: an ACK to ENQ is one byte, which noise or an echoing device gives as
// well. What was heard is listed, and the exit status is 1.
TEST(RealTimeDetect, NoControllerIsNamedWhereOnlyNoiseAnswers)
{
    struct Case {
        const char *what;
        fxtest::FarEnd::React far;
        bool acked;  // ENQ at 9600 is surely acknowledged
    } const cases[] = {
        {"a device that answers every byte with ACK", AckEveryByte(), true},
        {"a chattering line", Chatter(), false},
    };
    for (const Case &c : cases) {
        fxtest::FarEnd line(c.far);
        ASSERT_TRUE(line.Ready()) << c.what;
        const QStringList args {"--port", line.Path(), "--driver", QStringLiteral(FX_DRIVER_PATH),
                                "--detect"};
        const fxtest::HostOutcome o = RunHost(args);
        ASSERT_TRUE(o.ended) << c.what;
        EXPECT_EQ(o.status, 1) << c.what << qPrintable(o.out) << qPrintable(o.err);
        EXPECT_FALSE(o.out.contains(QStringLiteral("controller at")))
            << c.what << qPrintable(o.out);
        EXPECT_FALSE(o.out.contains(QStringLiteral("model:"))) << c.what << qPrintable(o.out);
        EXPECT_TRUE(o.out.contains(QStringLiteral("  ENQ at 9600 baud: ")))
            << c.what << qPrintable(o.out);
        if (c.acked) {
            EXPECT_TRUE(o.out.contains(QStringLiteral("  ENQ at 9600 baud: ACK after ")))
                << c.what << qPrintable(o.out);
        }
        // Where an ACK came, the reads that followed are told, and none was
        // answered well.
        if (o.out.contains(QStringLiteral(": ACK after "))) {
            static const QRegularExpression reads(
                QStringLiteral(
                    "^  read of the system devices at \\d+ baud, 8N1: \\d+ requests? and "
                    "\\d+ probes? sent, no good reply$"),
                QRegularExpression::MultilineOption);
            EXPECT_TRUE(reads.match(o.out).hasMatch()) << c.what << qPrintable(o.out);
            EXPECT_TRUE(o.out.contains(QStringLiteral(
                "no controller answered a read of its system devices; the port is also open in ")))
                << c.what << qPrintable(o.out);
        }

        const fxtest::HostOutcome json = RunHost(QStringList(args) << "--json");
        ASSERT_TRUE(json.ended) << c.what;
        EXPECT_EQ(json.status, 1) << c.what << qPrintable(json.out);
        const QJsonObject j = QJsonDocument::fromJson(json.out.toUtf8()).object();
        EXPECT_EQ(j.value("answered"), QJsonValue(false)) << c.what << qPrintable(json.out);
        EXPECT_FALSE(j.contains("model")) << c.what << qPrintable(json.out);
        if (c.acked) {
            EXPECT_EQ(j.value("tried").toArray().at(0).toObject().value("answer").toString(),
                      QStringLiteral("ACK"))
                << c.what << qPrintable(json.out);
            const QJsonObject read = j.value("reads").toArray().at(0).toObject();
            EXPECT_GT(read.value("requests").toInt() + read.value("probes").toInt(), 0)
                << c.what << qPrintable(json.out);
            EXPECT_EQ(read.value("good"), QJsonValue(0)) << c.what << qPrintable(json.out);
        }
    }
}

// Model and version come from different registers: the report says which,
// and tells where D8001 and D8101 name different models.
TEST(Detect, SaysWhereEachFactComesFromAndWhereTheRegistersDisagree)
{
    struct Case {
        int d8001, d8101;
        const char *model;  // the line, whole
        const char *modelFrom;
        const char *family;
        const char *conflict;  // empty: none
    } const cases[] = {
        {24310, 16310, "model: FX3U/FX3UC 3.10; SD8001 (D8001) 24310, SD8101 (D8101) 16310\n",
         "D8101", "\n  family 24 from D8001: FX3U/FX3UC (FX2N compatible)\n", ""},
        {24310, 28180, "model: FX3G/FX3GC 3.10; SD8001 (D8001) 24310, SD8101 (D8101) 28180\n",
         "D8101", "\n  family 24 from D8001: FX3U/FX3UC (FX2N compatible)\n",
         "D8001 says FX3U/FX3UC, D8101 says FX3G/FX3GC: they disagree"},
        // D8101 names no model it knows: D8001's family does.
        {26180, 12345, "model: FX3G/FX3GC 1.80; SD8001 (D8001) 26180, SD8101 (D8101) 12345\n",
         "D8001", "\n  family 26 from D8001: FX3G/FX3GC (FX1N compatible)\n", ""},
    };
    for (const Case &c : cases) {
        fxtest::PtyController plc(ModelOptions("fx3u", 9600, true), 0);
        ASSERT_TRUE(plc.ready);
        plc.memory.Set("SD", 1, uint32_t(c.d8001));
        plc.memory.Set("SD", 101, uint32_t(c.d8101));
        const QStringList args {"--port", plc.path, "--driver", QStringLiteral(FX_DRIVER_PATH),
                                "--detect"};
        const fxtest::HostOutcome o = RunHost(args);
        ASSERT_TRUE(o.ended) << c.d8101;
        EXPECT_EQ(o.status, 0) << c.d8101 << qPrintable(o.err);
        EXPECT_TRUE(o.out.contains(QLatin1String(c.model))) << c.d8101 << qPrintable(o.out);
        EXPECT_TRUE(o.out.contains(
            QStringLiteral("\n  model from %1, version from D8001\n").arg(c.modelFrom)))
            << c.d8101 << qPrintable(o.out);
        EXPECT_TRUE(o.out.contains(QLatin1String(c.family))) << c.d8101 << qPrintable(o.out);
        const QString conflict = QLatin1String(c.conflict);
        if (conflict.isEmpty()) {
            EXPECT_FALSE(o.out.contains(QStringLiteral("disagree")))
                << c.d8101 << qPrintable(o.out);
        } else {
            EXPECT_TRUE(o.out.contains(QStringLiteral("\n  ") + conflict + QLatin1Char('\n')))
                << c.d8101 << qPrintable(o.out);
        }

        const fxtest::HostOutcome json = RunHost(QStringList(args) << "--json");
        ASSERT_TRUE(json.ended) << c.d8101;
        const QJsonObject j = QJsonDocument::fromJson(json.out.toUtf8()).object();
        EXPECT_EQ(j.value("modelFrom").toString(), QLatin1String(c.modelFrom))
            << c.d8101 << qPrintable(json.out);
        EXPECT_EQ(j.value("versionFrom").toString(), QStringLiteral("D8001")) << c.d8101;
        EXPECT_TRUE(j.contains("conflict")) << c.d8101 << qPrintable(json.out);
        EXPECT_EQ(j.value("conflict"), conflict.isEmpty() ? QJsonValue() : QJsonValue(conflict))
            << c.d8101 << qPrintable(json.out);
    }
}

// SPDX-License-Identifier: MIT
// fxhost as a service runs it: from a configuration file, and (under
// systemd) telling its manager how it is, with a controller served in this
// process on a pseudo-terminal.
#include "support/host_process.h"
#include "support/notify_socket.h"
#include "support/sim_controller.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using fxtest::PtyController;

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

uint64_t FramesHeard(const PtyController &plc)
{
    const fxsim::FaultCounts c = plc.server.Counts();
    return c.requests + c.enquiries + c.partial + c.garbage;
}

}  // namespace

// The port, the settings and the variables from the file; the command line's
// --interval over the file's. The labels are the file's.
TEST(ConfigRun, ReadsTheVariablesOfTheFileOnItsPort)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 100, 1234);
    QTemporaryDir dir;
    const QString config = WriteFile(dir, QStringLiteral("line1.conf"),
                                     QStringLiteral("[fxhost]\n"
                                                    "port = %1\n"
                                                    "driver = %2\n"
                                                    "once = true\n"
                                                    "interval = 5\n"
                                                    "[variables]\n"
                                                    "D100 motor speed\n")
                                         .arg(plc.path, QStringLiteral(FX_DRIVER_PATH))
                                         .toUtf8());
    const fxtest::HostOutcome o = fxtest::RunHostProcess(QStringLiteral(FXHOST_PATH),
                                                         {"--config", config, "--interval", "100"});
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    EXPECT_TRUE(o.out.startsWith(QStringLiteral("D100 1234 0x04D2 "))) << qPrintable(o.out);
    EXPECT_TRUE(o.out.contains(QStringLiteral("motor speed"))) << qPrintable(o.out);
}

// A mistake anywhere in the file stops fxhost before the port is opened:
// exit status 2, the file and line named, and the controller hears nothing.
TEST(ConfigRun, ABadFileSendsNothingToTheController)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    QTemporaryDir dir;
    const QString head = QStringLiteral("[fxhost]\nport = %1\ndriver = %2\n")
                             .arg(plc.path, QStringLiteral(FX_DRIVER_PATH));
    struct Case {
        QByteArray tail;
        int line;
    } const cases[] = {
        {"write = D0=1\ninterval = 200\ninterval = 300\n[variables]\nD0\n", 6},
        {QByteArray("write = D0=1\n[variables]\nD0\0\n", 29), 6},
        {"write = D0=1\n" + QByteArray(10 * 1024 * 1024, 'D') + "\n", 5},
        {"write = D0=1\n[variables]\nD0\nD99999 past the end\n", 7},
    };
    for (const Case &c : cases) {
        const QString config = WriteFile(dir, QStringLiteral("bad.conf"), head.toUtf8() + c.tail);
        const fxtest::HostOutcome o = fxtest::RunHostProcess(QStringLiteral(FXHOST_PATH),
                                                             {"--config", config});
        ASSERT_TRUE(o.ended) << c.line << qPrintable(o.err.left(300));
        EXPECT_EQ(o.status, 2) << qPrintable(o.err.left(300));
        EXPECT_TRUE(o.err.startsWith(QStringLiteral("fxhost: %1:%2: ").arg(config).arg(c.line)))
            << qPrintable(o.err.left(300));
    }
    EXPECT_EQ(FramesHeard(plc), 0u);
}

namespace {

// Variables fxhost is started with, as systemd sets them; unset after.
class ServiceEnvironment {
public:
    explicit ServiceEnvironment(std::vector<std::pair<const char *, QByteArray>> variables)
        : variables_(std::move(variables))
    {
        for (const auto &v : variables_)
            qputenv(v.first, v.second);
    }
    ~ServiceEnvironment()
    {
        for (const auto &v : variables_)
            qunsetenv(v.first);
    }

private:
    std::vector<std::pair<const char *, QByteArray>> variables_;
};

// The messages that come within waitMs that are exactly `message`.
int CountFor(fxtest::NotifySocket &manager, const QByteArray &message, int waitMs)
{
    int count = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        QByteArray m;
        if (left.count() <= 0 || !manager.Next(&m, int(left.count())))
            return count;
        count += m == message ? 1 : 0;
    }
}

constexpr int kServiceRunLimitMs = 30000;

}  // namespace

// READY=1 first, then the watchdog at half WATCHDOG_USEC (every 100 ms
// here), also while a silent controller keeps a request waiting for its
// 3 s time-out: only a loop that hangs starves it. The status follows the
// link. On a path and on an abstract socket alike.
TEST(RealTimeService, IsReadyWithItsLineAndFeedsTheWatchdogAlsoWhileTheControllerIsSilent)
{
    for (const bool abstract : {false, true}) {
        PtyController plc;
        ASSERT_TRUE(plc.ready);
        fxtest::NotifySocket manager(abstract);
        ASSERT_TRUE(manager.Ready());
        const ServiceEnvironment env(
            {{"NOTIFY_SOCKET", manager.Name()}, {"WATCHDOG_USEC", "200000"}});
        fxtest::HostProcess host(
            QStringLiteral(FXHOST_PATH),
            plc.HostArgs({"--plain", "--interval", "100", "--answer-ms", "3000", "D0"}, 3000),
            kServiceRunLimitMs);
        QByteArray m;
        ASSERT_TRUE(manager.Next(&m, 5000)) << qPrintable(host.Errors());
        EXPECT_EQ(m, "READY=1\nSTATUS=line open: " + plc.path.toUtf8());
        const QByteArray connected = "STATUS=link connected on " + plc.path.toUtf8();
        EXPECT_TRUE(manager.WaitFor([&](const QByteArray &n) { return n == connected; }, 5000));
        EXPECT_GE(CountFor(manager, "WATCHDOG=1", 1000), 5);

        plc.server.SetAnswering(false);
        const QByteArray retrying = "STATUS=link retrying on " + plc.path.toUtf8();
        EXPECT_TRUE(manager.WaitFor([&](const QByteArray &n) { return n == retrying; }, 10000))
            << qPrintable(host.Errors());
        // Inside one wait for a reply: the steps alone would feed it once.
        EXPECT_GE(CountFor(manager, "WATCHDOG=1", 1200), 5);
        const fxtest::HostOutcome o = host.Finish(true);
        EXPECT_TRUE(o.ended);
    }
}

// No READY=1 for a line that did not open; no watchdog for WATCHDOG_PID of
// another process, though the rest is told.
TEST(RealTimeService, IsNotReadyWithoutItsLineNorFeedsTheWatchdogOfAnother)
{
    fxtest::NotifySocket manager(true);
    ASSERT_TRUE(manager.Ready());
    {
        const ServiceEnvironment env(
            {{"NOTIFY_SOCKET", manager.Name()}, {"WATCHDOG_USEC", "200000"}});
        const fxtest::HostOutcome o = fxtest::RunHostProcess(
            QStringLiteral(FXHOST_PATH),
            {"--port", "/nonexistent/ttyUSB9", "--driver", QStringLiteral(FX_DRIVER_PATH), "D0"});
        EXPECT_EQ(o.status, 3) << qPrintable(o.err);
        QByteArray m;
        EXPECT_FALSE(manager.Next(&m, 300)) << qPrintable(m);
    }
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    const ServiceEnvironment env({{"NOTIFY_SOCKET", manager.Name()},
                                  {"WATCHDOG_USEC", "200000"},
                                  {"WATCHDOG_PID", QByteArray::number(getppid())}});
    fxtest::HostProcess host(QStringLiteral(FXHOST_PATH),
                             plc.HostArgs({"--plain", "--interval", "100", "D0"}),
                             kServiceRunLimitMs);
    QByteArray m;
    ASSERT_TRUE(manager.Next(&m, 5000)) << qPrintable(host.Errors());
    EXPECT_TRUE(m.startsWith("READY=1\n")) << qPrintable(m);
    EXPECT_EQ(CountFor(manager, "WATCHDOG=1", 1000), 0);
    host.Finish(true);
}

// Its stderr as the journal would hold it: fxhost's events with their
// priority where JOURNAL_STREAM names that very stream (a warning about the
// time-out, then the port that cannot be opened), plain where it names
// another or nothing.
TEST(Journal, EventsCarryTheirPriorityOnlyOnTheStreamJournalStreamNames)
{
    QTemporaryDir dir;
    const QString errors = dir.filePath(QStringLiteral("stderr"));
    QFile(errors).open(QIODevice::WriteOnly);
    struct stat st { };
    ASSERT_EQ(stat(QFile::encodeName(errors).constData(), &st), 0);
    const QByteArray named = QByteArray::number(qulonglong(st.st_dev)) + ':'
                             + QByteArray::number(qulonglong(st.st_ino));
    const QByteArray other = QByteArray::number(qulonglong(st.st_dev)) + ':'
                             + QByteArray::number(qulonglong(st.st_ino) + 1);
    const struct {
        QByteArray journalStream;  // empty: unset
        const char *prefixWarning;
        const char *prefixError;
    } cases[] = {
        {named, "<4>fxhost: --timeout 50 is shorter", "<3>fxhost: "},
        {other, "fxhost: --timeout 50 is shorter", "fxhost: "},
        {QByteArray(), "fxhost: --timeout 50 is shorter", "fxhost: "},
    };
    for (const auto &c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("JOURNAL_STREAM"));
        if (!c.journalStream.isEmpty())
            env.insert(QStringLiteral("JOURNAL_STREAM"), QString::fromLatin1(c.journalStream));
        QProcess host;
        host.setProcessEnvironment(env);
        host.setStandardErrorFile(errors);
        host.start(QStringLiteral(FXHOST_PATH),
                   {"--port", "/nonexistent/ttyUSB9", "--driver", QStringLiteral(FX_DRIVER_PATH),
                    "--timeout", "50", "--answer-ms", "200", "D0"});
        ASSERT_TRUE(host.waitForFinished(fxtest::kHostRunLimitMs));
        EXPECT_EQ(host.exitCode(), 3);
        QFile read(errors);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = read.readAll().split('\n');
        ASSERT_EQ(lines.size(), 3) << c.journalStream.constData();  // two and the last break
        EXPECT_TRUE(lines[0].startsWith(c.prefixWarning)) << lines[0].constData();
        EXPECT_TRUE(lines[1].startsWith(c.prefixError)) << lines[1].constData();
        EXPECT_TRUE(lines[1].contains("/nonexistent/ttyUSB9")) << lines[1].constData();
        EXPECT_FALSE(lines[1].startsWith("fxhost: <")) << lines[1].constData();
    }
}

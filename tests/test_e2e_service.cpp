// SPDX-License-Identifier: MIT
// fxhost as a service runs it: from a configuration file, and (under
// systemd) telling its manager how it is, with a controller served in this
// process on a pseudo-terminal.
#include "support/host_process.h"
#include "support/sim_controller.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// SPDX-License-Identifier: MIT
// The USB adapter's latency timer, on a pseudo-terminal (which refuses
// TIOCSSERIAL, quietly) with a directory that stands in for sysfs.
#include "host/line/latencytimer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

using fxhost::LatencyNote;
using fxhost::LatencyTimer;
using fxhost::LowerLatencyTimer;

class LatencyTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        path = QString::fromLocal8Bit(ttyname(slave));
        qputenv("FXHOST_SYSFS_ROOT", QFile::encodeName(root.path()));
    }
    void TearDown() override
    {
        qunsetenv("FXHOST_SYSFS_ROOT");
        ::close(slave);
        ::close(master);
    }
    // The sysfs file of this pseudo-terminal, as a USB adapter would have it.
    QString TimerFile() const
    {
        return root.filePath(QStringLiteral("bus/usb-serial/devices/%1/latency_timer")
                                 .arg(path.section(QLatin1Char('/'), -1)));
    }
    void Holds(const QByteArray &contents) const
    {
        QDir().mkpath(QFileInfo(TimerFile()).path());
        QFile f(TimerFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
    }
    QByteArray Contents() const
    {
        QFile f(TimerFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }

    QTemporaryDir root;
    int master = -1, slave = -1;
    QString path;
};

TEST_F(LatencyTimerTest, AFileAboveOneMsIsLoweredToOneAndSaidOnce)
{
    Holds("16\n");
    const LatencyTimer t = LowerLatencyTimer(slave, path);
    EXPECT_EQ(t.file, TimerFile());
    EXPECT_EQ(t.foundMs, 16);
    EXPECT_EQ(t.nowMs, 1);
    ASSERT_NE(t.loweredBy, nullptr);
    EXPECT_STREQ(t.loweredBy, "sysfs");  // a pseudo-terminal takes no ASYNC_LOW_LATENCY
    EXPECT_EQ(Contents().trimmed(), QByteArray("1"));
    EXPECT_EQ(LatencyNote(t, "/dev/ttyUSB0"),
              QStringLiteral("/dev/ttyUSB0: the USB adapter's latency timer lowered from 16 ms "
                             "to 1 ms (by sysfs)"));
}

// Through a /dev/serial/by-id link, as the documentation recommends.
TEST_F(LatencyTimerTest, ALinkToTheDeviceIsFollowed)
{
    Holds("16");
    const QString link = root.filePath(QStringLiteral("usb-FTDI_FT232R-if00-port0"));
    ASSERT_TRUE(QFile::link(path, link));
    const LatencyTimer t = LowerLatencyTimer(slave, link);
    EXPECT_EQ(t.foundMs, 16);
    EXPECT_EQ(t.nowMs, 1);
}

TEST_F(LatencyTimerTest, NothingIsWrittenOrSaidWhereThereIsNothingToLower)
{
    const struct {
        const char *what;
        QByteArray contents;  // empty: no file
        int foundMs;
    } cases[] = {
        {"already 1 ms", "1\n", 1},
        {"0 ms", "0\n", 0},
        {"no such file (a built-in port, a pseudo-terminal)", QByteArray(), -1},
        {"not a number", "fast\n", -1},
        {"a negative number", "-4\n", -1},
    };
    for (const auto &c : cases) {
        QFile::remove(TimerFile());
        if (!c.contents.isEmpty())
            Holds(c.contents);
        const LatencyTimer t = LowerLatencyTimer(slave, path);
        EXPECT_EQ(t.foundMs, c.foundMs) << c.what;
        EXPECT_EQ(t.loweredBy, nullptr) << c.what;
        EXPECT_EQ(Contents(), c.contents.isEmpty() ? QByteArray("(none)") : c.contents) << c.what;
        EXPECT_TRUE(LatencyNote(t, path).isEmpty()) << c.what;
    }
}

// Where sysfs is read-only (the hardened unit) and TIOCSSERIAL is refused.
TEST(LatencyNoteTest, SaysHowToLowerATimerThatStaysHigh)
{
    LatencyTimer t;
    t.file = QStringLiteral("/sys/bus/usb-serial/devices/ttyUSB0/latency_timer");
    t.foundMs = t.nowMs = 16;
    EXPECT_EQ(LatencyNote(t, "/dev/ttyUSB0"),
              QStringLiteral("/dev/ttyUSB0: the USB adapter holds received bytes up to 16 ms (its "
                             "latency timer), which adds up to 16 ms to every exchange; fxhost "
                             "could not lower it: as root, echo 1 > "
                             "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer, or install the "
                             "udev rule of the documentation"));
}

}  // namespace

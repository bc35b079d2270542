// SPDX-License-Identifier: MIT
// fxhost's serial port on a pseudo-terminal of the test's own: it takes the
// rate asked for but not 7E1, so a port asked for 7E1 falls back to 8N1 at
// that rate and says so in its settings; a change of rate keeps the format
// it took. What is not a terminal is refused.
#include "host/line/serialport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using namespace fxhost;

namespace {

// The master side of a pseudo-terminal, its slave's path, the slave set to
// `baud` 8N1 beforehand (as an earlier user may have left it).
class Pty {
public:
    explicit Pty(speed_t baud)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        path = QString::fromLocal8Bit(ptsname(master_));
        const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
        termios t {};
        if (slave >= 0 && tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            cfsetispeed(&t, baud);
            cfsetospeed(&t, baud);
            tcsetattr(slave, TCSANOW, &t);
        }
        if (slave >= 0)
            close(slave);
    }
    ~Pty()
    {
        if (master_ >= 0)
            close(master_);
    }
    QString path;

private:
    int master_ = -1;
};

}  // namespace

TEST(SerialPortOnAPty, A7E1ItCannotTakeFallsBackTo8N1AtTheRateAskedFor)
{
    struct Case {
        speed_t before;  // the slave's rate when it is opened
        LineSettings asked;
    } const cases[] = {
        {B9600, {9600, 7, 'E', 1}},   {B38400, {9600, 7, 'E', 1}}, {B9600, {19200, 7, 'E', 1}},
        {B9600, {115200, 7, 'E', 1}}, {B57600, {9600, 8, 'N', 1}},
    };
    for (const Case &c : cases) {
        Pty pty(c.before);
        ASSERT_FALSE(pty.path.isEmpty());
        QString error;
        const auto port = SerialPort::Open(pty.path, c.asked, &error);
        ASSERT_TRUE(port) << c.asked.baud << " " << qPrintable(error);
        const LineSettings &took = port->Settings();
        EXPECT_EQ(took.baud, c.asked.baud);
        EXPECT_EQ(FormatText(took), QStringLiteral("8N1")) << c.asked.baud;
        EXPECT_FALSE(port->Paced());
        // Another rate keeps the format the port took.
        EXPECT_TRUE(port->SetBaud(57600, &error)) << qPrintable(error);
        EXPECT_EQ(port->Settings().baud, 57600);
        EXPECT_EQ(FormatText(port->Settings()), QStringLiteral("8N1"));
        EXPECT_TRUE(port->SetBaud(9600, &error)) << qPrintable(error);
        EXPECT_EQ(port->Settings().baud, 9600);
    }
}

TEST(SerialPortOnAPty, WhatIsNoTerminalIsRefused)
{
    QString error;
    EXPECT_FALSE(SerialPort::Open(QStringLiteral("/dev/null"), {9600, 7, 'E', 1}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("not a serial port that takes these settings")))
        << qPrintable(error);
    error.clear();
    EXPECT_FALSE(SerialPort::Open(QStringLiteral("/nonexistent/tty"), {9600, 7, 'E', 1}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("cannot open"))) << qPrintable(error);
}

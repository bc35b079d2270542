// SPDX-License-Identifier: MIT
#include "serial/line.h"

#include <cerrno>
#include <cstring>
#include <termios.h>

namespace fxserial {
namespace {

struct BaudCode {
    int baud;
    speed_t code;
};

const BaudCode kBauds[] = {
    {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
};

bool BaudCodeOf(int baud, speed_t *code)
{
    for (const BaudCode &b : kBauds) {
        if (b.baud == baud) {
            *code = b.code;
            return true;
        }
    }
    return false;
}

struct ParityFlags {
    char parity;
    tcflag_t set;
};

const ParityFlags kParityFlags[] = {{'E', PARENB}, {'O', PARENB | PARODD}, {'N', 0}};

tcflag_t ParityFlagsOf(char parity)
{
    for (const ParityFlags &p : kParityFlags) {
        if (p.parity == parity)
            return p.set;
    }
    return 0;
}

int BaudOf(const termios &t)
{
    const speed_t code = cfgetospeed(&t);
    for (const BaudCode &b : kBauds) {
        if (b.code == code)
            return b.baud;
    }
    return 0;
}

char ParityOf(tcflag_t cflag)
{
    if (!(cflag & PARENB))
        return 'N';
    return (cflag & PARODD) ? 'O' : 'E';
}

struct ParityName {
    char code;
    const char *name;
};

const ParityName kParityNames[] = {{'E', "even"}, {'O', "odd"}, {'N', "none"}};

}  // namespace

std::string ErrnoText(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

char ParityOfName(const std::string &name)
{
    for (const ParityName &p : kParityNames) {
        if (name == p.name)
            return p.code;
    }
    return 0;
}

const char *NameOfParity(char code)
{
    for (const ParityName &p : kParityNames) {
        if (p.code == code)
            return p.name;
    }
    return nullptr;
}

std::string LineErrorText(LineError e, const LineSettings &line)
{
    switch (e) {
    case LineError::None:
        return std::string();
    case LineError::Baud:
        return "unsupported baud rate " + std::to_string(line.baud);
    case LineError::NotATerminal:
        return ErrnoText("not a terminal");
    case LineError::Rejected:
        break;
    }
    return ErrnoText("cannot set the line settings");
}

double CharTimeUs(const LineSettings &line)
{
    const int bits = 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
    return bits * 1e6 / line.baud;
}

bool BaudSupported(int baud)
{
    speed_t code;
    return BaudCodeOf(baud, &code);
}

int TerminalBaud(int fd)
{
    termios t {};
    return tcgetattr(fd, &t) == 0 ? BaudOf(t) : 0;
}

bool ReadLineSettings(int fd, LineSettings *line)
{
    termios t {};
    if (tcgetattr(fd, &t) != 0)
        return false;
    line->baud = BaudOf(t);
    line->dataBits = (t.c_cflag & CSIZE) == CS7 ? 7 : 8;
    line->parity = ParityOf(t.c_cflag);
    line->stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return line->baud != 0;
}

LineError ApplyLineSettings(int fd, const LineSettings &line)
{
    speed_t speed = B9600;
    if (!BaudCodeOf(line.baud, &speed))
        return LineError::Baud;
    termios t {};
    if (tcgetattr(fd, &t) != 0)
        return LineError::NotATerminal;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= (line.dataBits == 7 ? CS7 : CS8) | ParityFlagsOf(line.parity) | CLOCAL | CREAD;
    if (line.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0
        || tcsetattr(fd, TCSANOW, &t) != 0)
        return LineError::Rejected;
    return LineError::None;
}

}  // namespace fxserial

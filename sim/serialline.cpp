#include "sim/serialline.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace fxsim {
namespace {

struct Speed {
    int baud;
    speed_t code;
};

const Speed kSpeeds[] = {
    {300, B300},   {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

bool SpeedCode(int baud, speed_t *code)
{
    for (const Speed &s : kSpeeds) {
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    }
    return false;
}

std::string SystemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

}  // namespace

bool BaudSupported(int baud)
{
    speed_t code;
    return SpeedCode(baud, &code);
}

double CharTimeUs(const LineSettings &line)
{
    const int bits = 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
    return bits * 1e6 / line.baud;
}

bool ApplyLineSettings(int fd, const LineSettings &line, std::string *error)
{
    termios t {};
    speed_t speed = B9600;
    if (!SpeedCode(line.baud, &speed)) {
        *error = "unsupported baud rate " + std::to_string(line.baud);
        return false;
    }
    if (tcgetattr(fd, &t) != 0) {
        *error = SystemError("not a terminal");
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD | (line.dataBits == 7 ? CS7 : CS8);
    if (line.parity != 'N')
        t.c_cflag |= PARENB | (line.parity == 'O' ? PARODD : 0);
    if (line.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        *error = SystemError("cannot set the line settings");
        return false;
    }
    return true;
}

int OpenPseudoTerminal(const LineSettings &line, std::string *slavePath, int *slaveFd,
                       std::string *error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    char name[128] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0
        || ptsname_r(master, name, sizeof name) != 0) {
        *error = SystemError("cannot open a pseudo-terminal");
        if (master >= 0)
            close(master);
        return -1;
    }
    const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Raw before anyone can open it: ETX, ENQ and NAK are control characters
    // that a terminal in its default mode would act on.
    if (slave < 0 || !ApplyLineSettings(slave, line, error)) {
        if (slave < 0)
            *error = SystemError(std::string("cannot open ") + name);
        else
            close(slave);
        close(master);
        return -1;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    *slavePath = name;
    *slaveFd = slave;
    return master;
}

int OpenSerialDevice(const std::string &path, const LineSettings &line, std::string *error)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = SystemError("cannot open " + path);
        return -1;
    }
    std::string why;
    if (!ApplyLineSettings(fd, line, &why)) {
        *error = "cannot use " + path + ": " + why;
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace fxsim

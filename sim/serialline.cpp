// SPDX-License-Identifier: MIT
#include "sim/serialline.h"

#include "serial/line.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace fxsim {

bool ApplyLineSettings(int fd, const LineSettings &line, std::string *error)
{
    const fxserial::LineError e = fxserial::ApplyLineSettings(fd, line);
    if (e == fxserial::LineError::None)
        return true;
    *error = fxserial::LineErrorText(e, line);
    return false;
}

int OpenPseudoTerminal(const LineSettings &line, std::string *slavePath, int *slaveFd,
                       std::string *error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    char name[128] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0
        || ptsname_r(master, name, sizeof name) != 0) {
        *error = fxserial::ErrnoText("cannot open a pseudo-terminal");
        if (master >= 0)
            close(master);
        return -1;
    }
    const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Raw before anyone can open it: ETX, ENQ and NAK are control characters
    // that a terminal in its default mode would act on.
    if (slave < 0 || !ApplyLineSettings(slave, line, error)) {
        if (slave < 0)
            *error = fxserial::ErrnoText(std::string("cannot open ") + name);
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
        *error = fxserial::ErrnoText("cannot open " + path);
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

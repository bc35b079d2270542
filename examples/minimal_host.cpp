// A complete host of the FX3U/FX3G driver, to copy into a runtime: opens the
// controller's serial port (9600 baud, 7 data bits, even parity, 1 stop bit),
// reads D100-D101, M0-M7 and X0-X7 cyclically, writes D101 once, prints.
// Build: c++ minimal_host.cpp $(pkg-config --cflags --libs fx3u_fx3g)
// Run:   ./minimal_host /dev/ttyUSB0
#include <fx3u_driver.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

int OpenPort(const char *path)
{
    const int fd = open(path, O_RDWR | O_NOCTTY);
    termios t {};
    if (fd < 0 || tcgetattr(fd, &t) != 0)
        return -1;
    cfmakeraw(&t);  // ETX, ENQ and NAK are data, not terminal controls
    cfsetspeed(&t, B9600);
    termios raw = t;
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CLOCAL | CREAD;
    if (tcsetattr(fd, TCSANOW, &t) == 0)
        return fd;
    // A pseudo-terminal (the simulator) carries bytes and takes no parity.
    return std::strncmp(path, "/dev/pts/", 9) == 0 && tcsetattr(fd, TCSANOW, &raw) == 0 ? fd : -1;
}

// Up to `length` bytes, or what came before the time-out.
QByteArray Collect(int fd, int length, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray reply;
    while (reply.size() < length && Clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p {fd, POLLIN, 0};
        char buf[256];
        const ssize_t n = poll(&p, 1, int(left.count()) + 1) > 0 ? read(fd, buf, sizeof buf) : 0;
        reply.append(buf, n > 0 ? int(n) : 0);
    }
    return reply;
}

ReadVarItem Variable(const char *area, int start, int count)
{
    ReadVarItem v {};
    v.area = QString::fromLatin1(area);
    v.start = start;  // address number: X and Y octal, D_bit register * 16 + bit
    v.count = count;  // bits of bit areas, words of word areas
    return v;
}

}  // namespace

int main(int argc, char **argv)
{
    const int fd = argc == 2 ? OpenPort(argv[1]) : -1;
    if (fd < 0) {
        std::fprintf(stderr, "usage: minimal_host SERIAL-PORT (7E1 at 9600 baud)\n");
        return 2;
    }
    static ComInfo info {};  // used in place by the driver while it is loaded
    info.blockSize = 32;
    info.retryLimit = 2;
    info.runMode = FX3U_RUN_MODE_CONTROLLER;
    SetComInfo(&info);
    // Called on the exchange thread, after the driver has released its locks.
    RegistCallBackFuncIntf(
        [](int, int, int, int status) {
            std::printf("write %s\n", status == FX3U_STATUS_FINISHED ? "done" : "given up");
        },
        0);
    QList<ReadVarItem> cyclic {Variable(FX3U_AREA_D, 100, 2), Variable(FX3U_AREA_M, 0, 8),
                               Variable(FX3U_AREA_X, 0, 8)};
    ReCreatReadVarList(cyclic);
    SetRegisterData(FX3U_AREA_D, 101, 0, QByteArray("\xE1\x10", 2), 1);  // D101 = 4321

    int givenUp = 0;
    for (int exchange = 0; exchange < 12; ++exchange) {  // a runtime loops until it stops
        const FrameInfo *frame = ComCommunication();
        if (!frame)
            continue;  // nothing to send just now
        tcflush(fd, TCIFLUSH);  // a late reply must not pass for this one's
        if (write(fd, frame->request.constData(), frame->requestLength) != frame->requestLength)
            break;
        QByteArray reply = Collect(fd, frame->replyLength, 500);
        const int code = DataCom(&reply);
        givenUp += Fx3uGiveUpBase(code) != 0;
    }

    QByteArray d, m, x;
    GetRegisterData(FX3U_AREA_D, 100, 0, d, 2);  // two bytes a word, low byte first
    GetRegisterData(FX3U_AREA_M, 0, 0, m, 8);  // one byte a bit
    GetRegisterData(FX3U_AREA_X, 0, 0, x, 8);
    for (int i = 0; i < 2; ++i)
        std::printf("D%d = %d\n", 100 + i, uint8_t(d[2 * i]) | uint8_t(d[2 * i + 1]) << 8);
    for (int i = 0; i < 8; ++i)
        std::printf("M%d = %d  X%d = %d\n", i, m.at(i), i, x.at(i));
    std::printf("%d given up\n", givenUp);
    close(fd);
    return givenUp == 0 ? 0 : 1;
}

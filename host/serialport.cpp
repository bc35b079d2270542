#include "host/serialport.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace fxhost {
namespace {

// A write that cannot be handed to the line within this is a dead line.
constexpr int kSendTimeoutMs = 5000;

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

// Slaves of Unix 98 pseudo-terminals.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

bool IsPseudoTerminal(int fd)
{
    struct stat st { };
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= kFirstPtySlaveMajor
           && major(st.st_rdev) <= kLastPtySlaveMajor;
}

// Raw bytes, no flow control, no echo, reads that never block.
bool Configure(int fd, const LineSettings &line)
{
    speed_t speed = B9600;
    termios t {};
    if (!BaudCodeOf(line.baud, &speed) || tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= (line.dataBits == 7 ? CS7 : CS8) | ParityFlagsOf(line.parity) | CLOCAL | CREAD;
    if (line.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return cfsetispeed(&t, speed) == 0 && cfsetospeed(&t, speed) == 0
           && tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

bool IsSupportedBaud(int baud)
{
    speed_t code;
    return BaudCodeOf(baud, &code);
}

std::unique_ptr<SerialPort> SerialPort::Open(const QString &path, const LineSettings &line,
                                             QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = QStringLiteral("%1: cannot open: %2")
                     .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    // A pseudo-terminal carries 8 bits without parity whatever it is told;
    // there is no line whose settings could disagree.
    static const LineSettings kPtyLine {9600, 8, 'N', 1};
    if (!isatty(fd)
        || !(Configure(fd, line) || (IsPseudoTerminal(fd) && Configure(fd, kPtyLine)))) {
        const int e = errno;
        ::close(fd);
        *error = QStringLiteral("%1: not a serial port that takes these settings (%2)")
                     .arg(path, QString::fromLocal8Bit(strerror(e)));
        return nullptr;
    }
    return std::unique_ptr<SerialPort>(new SerialPort(fd, path));
}

SerialPort::~SerialPort()
{
    ::close(fd_);
}

QString SerialPort::Failure(const char *what) const
{
    return QStringLiteral("%1: %2: %3")
        .arg(path_, QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

void SerialPort::DiscardInput()
{
    tcflush(fd_, TCIFLUSH);
}

bool SerialPort::Send(const QByteArray &bytes, QString *error)
{
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            *error = Failure("write failed");
            return false;
        }
        pollfd p {fd_, POLLOUT, 0};
        if (::poll(&p, 1, kSendTimeoutMs) == 0) {
            *error = QStringLiteral("%1: the line takes no more output").arg(path_);
            return false;
        }
    }
    // The reply time-out starts when the request is on the line.
    tcdrain(fd_);
    return true;
}

bool SerialPort::Receive(QByteArray *into, int maxBytes, qint64 timeoutUs, QString *error)
{
    if (maxBytes <= 0)
        return true;
    pollfd p {fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, int((qMax<qint64>(timeoutUs, 0) + 999) / 1000));
    if (ready < 0) {
        if (errno == EINTR)
            return true;
        *error = Failure("poll failed");
        return false;
    }
    if (ready == 0)
        return true;
    char buffer[512];
    const ssize_t n = ::read(fd_, buffer, size_t(qMin<int>(maxBytes, sizeof buffer)));
    if (n > 0) {
        into->append(buffer, int(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n == 0)
        errno = EIO;
    *error = Failure("the line is gone");
    return false;
}

}  // namespace fxhost

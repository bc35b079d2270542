#include "host/line/serialport.h"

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

// Slaves of Unix 98 pseudo-terminals.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

bool IsPseudoTerminal(int fd)
{
    struct stat st { };
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= kFirstPtySlaveMajor
           && major(st.st_rdev) <= kLastPtySlaveMajor;
}

bool SameFormat(const LineSettings &a, const LineSettings &b)
{
    return a.dataBits == b.dataBits && a.parity == b.parity && a.stopBits == b.stopBits;
}

// Tells the terminal the settings and reads back what it took: whether
// tcsetattr says so is no guide (on a pseudo-terminal a 7E1 request fails at
// an unchanged rate and succeeds, keeping 8N1, when the rate changes). errno
// is tcsetattr's failure, or EINVAL for a setting kept silently.
bool Apply(int fd, const LineSettings &line, LineSettings *took)
{
    const fxserial::LineError e = fxserial::ApplyLineSettings(fd, line);
    const int why = errno;
    if (e == fxserial::LineError::Baud || e == fxserial::LineError::NotATerminal)
        return false;
    const bool read = fxserial::ReadLineSettings(fd, took);
    errno = e == fxserial::LineError::None ? EINVAL : why;
    return read;
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Open(const QString &path, const LineSettings &line,
                                             QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = QStringLiteral("%1: cannot open: %2")
                     .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    LineSettings took;
    const bool terminal = isatty(fd) && Apply(fd, line, &took);
    // A pseudo-terminal carries 8 bits without parity whatever it is told;
    // there is no line whose settings could disagree.
    const LineSettings ptyLine {line.baud, 8, 'N', 1};
    if (terminal && !SameFormat(took, line) && IsPseudoTerminal(fd))
        Apply(fd, ptyLine, &took);
    const bool usable = terminal && took.baud == line.baud
                        && (SameFormat(took, line)
                            || (IsPseudoTerminal(fd) && SameFormat(took, ptyLine)));
    if (!usable) {
        const int e = errno;
        ::close(fd);
        *error = terminal ? QStringLiteral("%1: not a serial port that takes these settings "
                                           "(it keeps %2 baud %3)")
                                .arg(path)
                                .arg(took.baud)
                                .arg(FormatText(took))
                          : QStringLiteral("%1: not a serial port that takes these settings (%2)")
                                .arg(path, QString::fromLocal8Bit(strerror(e)));
        return nullptr;
    }
    std::unique_ptr<SerialPort> port(new SerialPort(fd, path, took));
    port->latency_ = LowerLatencyTimer(fd, path);
    return port;
}

// The character format stays the one the port took when it was opened.
bool SerialPort::SetBaud(int baud, QString *error)
{
    LineSettings line = line_;
    line.baud = baud;
    LineSettings took;
    if (!Apply(fd_, line, &took) || took.baud != baud || !SameFormat(took, line_)) {
        *error = QStringLiteral("%1: cannot set %2 baud: %3")
                     .arg(path_)
                     .arg(baud)
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    line_ = took;
    return true;
}

bool SerialPort::SetFormat(const LineSettings &line, QString *error)
{
    LineSettings took;
    const bool pty = IsPseudoTerminal(fd_);
    if (!Apply(fd_, line, &took) || took.baud != line.baud || !(SameFormat(took, line) || pty)) {
        *error = QStringLiteral("%1: cannot set %2 baud %3")
                     .arg(path_)
                     .arg(line.baud)
                     .arg(FormatText(line));
        return false;
    }
    line_ = took;
    return true;
}

bool SerialPort::Paced() const
{
    return isatty(fd_) && !IsPseudoTerminal(fd_);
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

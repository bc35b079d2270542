// SPDX-License-Identifier: MIT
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

// The device opened and set up: its descriptor, or -1 with a message.
int OpenAndSetUp(const QString &path, const LineSettings &line, LineSettings *took, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = QStringLiteral("%1: cannot open: %2")
                     .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    const bool terminal = isatty(fd) && Apply(fd, line, took);
    // A pseudo-terminal carries 8 bits without parity whatever it is told;
    // there is no line whose settings could disagree.
    const LineSettings ptyLine {line.baud, 8, 'N', 1};
    if (terminal && !SameFormat(*took, line) && IsPseudoTerminal(fd))
        Apply(fd, ptyLine, took);
    const bool usable = terminal && took->baud == line.baud
                        && (SameFormat(*took, line)
                            || (IsPseudoTerminal(fd) && SameFormat(*took, ptyLine)));
    if (usable)
        return fd;
    const int e = errno;
    ::close(fd);
    *error = terminal ? QStringLiteral("%1: not a serial port that takes these settings "
                                       "(it keeps %2 baud %3)")
                            .arg(path)
                            .arg(took->baud)
                            .arg(FormatText(*took))
                      : QStringLiteral("%1: not a serial port that takes these settings (%2)")
                            .arg(path, QString::fromLocal8Bit(strerror(e)));
    return -1;
}

// The errors of a device that went away: an unplugged USB adapter, the
// other end of a pseudo-terminal closed.
bool DeviceGone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE;
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Open(const QString &path, const LineSettings &line,
                                             QString *error)
{
    LineSettings took;
    const int fd = OpenAndSetUp(path, line, &took, error);
    if (fd < 0)
        return nullptr;
    const bool paced = isatty(fd) && !IsPseudoTerminal(fd);
    std::unique_ptr<SerialPort> port(new SerialPort(fd, path, took, paced));
    port->latency_ = LowerLatencyTimer(fd, path);
    return port;
}

// The character format stays the one the port took when it was opened.
bool SerialPort::SetBaud(int baud, QString *error)
{
    LineSettings line = line_;
    line.baud = baud;
    if (fd_ < 0) {
        line_ = line;  // nothing to set while the device is away
        return true;
    }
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
    return paced_;
}

SerialPort::~SerialPort()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString SerialPort::Failure(const char *what) const
{
    return QStringLiteral("%1: %2: %3")
        .arg(path_, QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

bool SerialPort::Vanished(const QString &why)
{
    if (!notice_)
        return false;
    ::close(fd_);
    fd_ = -1;
    notice_(
        QStringLiteral("%1: the device is gone (%2); waiting for it to come back").arg(path_, why));
    return true;
}

bool SerialPort::TryReopen()
{
    if (::access(QFile::encodeName(path_).constData(), F_OK) != 0)
        return false;
    LineSettings took;
    QString error;
    const int fd = OpenAndSetUp(path_, opened_, &took, &error);
    if (fd < 0)
        return false;  // back but not yet usable (udev may still be at it): next nap
    fd_ = fd;
    line_ = took;
    reopenedBaud_ = took.baud;
    // A new adapter, or the same one plugged in again, starts at its default.
    latency_ = LowerLatencyTimer(fd, path_);
    notice_(QStringLiteral("%1: back; opened again at %2 baud %3")
                .arg(path_)
                .arg(took.baud)
                .arg(FormatText(took)));
    const QString latency = LatencyNote(latency_, path_);
    if (!latency.isEmpty())
        notice_(latency);
    return true;
}

void SerialPort::AwaitReturn(qint64 timeoutUs)
{
    constexpr qint64 kNapUs = 100000;
    qint64 left = qMax<qint64>(timeoutUs, 0);
    for (;;) {
        if (TryReopen())
            return;
        if (left <= 0)
            return;
        const qint64 nap = qMin(left, kNapUs);
        ::usleep(useconds_t(nap));
        left -= nap;
    }
}

int SerialPort::TakeReopened()
{
    const int baud = reopenedBaud_;
    reopenedBaud_ = 0;
    return baud;
}

void SerialPort::DiscardInput()
{
    if (fd_ >= 0)
        tcflush(fd_, TCIFLUSH);
}

bool SerialPort::Send(const QByteArray &bytes, QString *error)
{
    if (fd_ < 0 && !TryReopen())
        return true;  // lost, as on a cut cable: no reply will come
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            if (DeviceGone(errno) && Vanished(QString::fromLocal8Bit(strerror(errno))))
                return true;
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
    if (fd_ < 0) {
        AwaitReturn(timeoutUs);
        return true;
    }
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
    if (DeviceGone(errno) && Vanished(QString::fromLocal8Bit(strerror(errno))))
        return true;
    *error = Failure("the line is gone");
    return false;
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
#include "host/line/tcpline.h"

#include "net/tcp.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace fxhost {
namespace {

// Each attempt blocks the exchange loop at most this long.
constexpr int kConnectTimeoutMs = 1000;
// A write that the server does not take within this is a dead connection.
constexpr int kSendTimeoutMs = 5000;

QString SystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What came last is kept this long, in case the server closes and says why.
constexpr int kTailBytes = 256;
// Shorter printable runs, or runs without a space, are taken for part of a
// frame (digits and letters only), not for a message.
constexpr int kShortestMessage = 8;

// A server that turns a client away may say why in a line of text before it
// closes: the printable run at the end of what came.
QString MessageAtEnd(const QByteArray &tail)
{
    const QByteArray text = tail.trimmed();
    int start = text.size();
    while (start > 0 && text.at(start - 1) >= 0x20 && text.at(start - 1) <= 0x7e)
        --start;
    const QByteArray run = text.mid(start);
    if (run.size() < kShortestMessage || !run.contains(' '))
        return QString();
    return QString::fromLatin1(run);
}

}  // namespace

qint64 RetryDelayUs(int failures)
{
    qint64 delay = kFirstRetryUs;
    for (int i = 1; i < failures && delay < kLongestRetryUs; ++i)
        delay *= 2;
    return qMin(delay, kLongestRetryUs);
}

TcpLine::TcpLine(const fxnet::Endpoint &endpoint, Clock &clock, Notice notice)
    : endpoint_(endpoint), name_(QString::fromStdString(fxnet::EndpointText(endpoint))),
      clock_(clock), notice_(std::move(notice))
{
}

std::unique_ptr<TcpLine> TcpLine::Open(const fxnet::Endpoint &endpoint, Clock &clock, Notice notice,
                                       QString *error)
{
    std::unique_ptr<TcpLine> line(new TcpLine(endpoint, clock, std::move(notice)));
    if (!line->TryConnect(error))
        return nullptr;
    return line;
}

TcpLine::~TcpLine()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// False only when the name does not resolve on the first attempt.
bool TcpLine::TryConnect(QString *unresolved)
{
    fxnet::ConnectFailure failure = fxnet::ConnectFailure::None;
    std::string error;
    fd_ = fxnet::ConnectTcp(endpoint_, kConnectTimeoutMs, &failure, &error);
    if (fd_ >= 0) {
        if (failures_ > 0 || everConnected_)
            notice_(QStringLiteral("%1: connected").arg(name_));
        failures_ = 0;
        everConnected_ = true;
        return true;
    }
    if (failure == fxnet::ConnectFailure::Unresolved && !everConnected_ && failures_ == 0) {
        *unresolved = QStringLiteral("cannot reach %1").arg(QString::fromStdString(error));
        return false;
    }
    Failed(QString::fromStdString(error));
    return true;
}

void TcpLine::Failed(const QString &why)
{
    ++failures_;
    const qint64 delay = RetryDelayUs(failures_);
    retryAtUs_ = clock_.NowUs() + delay;
    notice_(
        QStringLiteral("%1; trying again in %2 s").arg(why).arg(double(delay) / 1e6, 0, 'f', 1));
}

void TcpLine::Keep(const char *bytes, int n)
{
    tail_.append(bytes, n);
    if (tail_.size() > kTailBytes)
        tail_.remove(0, tail_.size() - kTailBytes);
}

void TcpLine::Closed()
{
    const QString message = MessageAtEnd(tail_);
    Lost(message.isEmpty() ? QStringLiteral("closed by the server")
                           : QStringLiteral("closed by the server: %1").arg(message));
}

void TcpLine::Lost(const QString &why)
{
    tail_.clear();
    ::close(fd_);
    fd_ = -1;
    Failed(QStringLiteral("%1: connection lost (%2)").arg(name_, why));
}

void TcpLine::DiscardInput()
{
    char buffer[512];
    while (fd_ >= 0) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            Keep(buffer, int(n));
            continue;
        }
        if (n == 0)
            Closed();
        else if (errno != EAGAIN && errno != EINTR)
            Lost(SystemError());
        return;
    }
}

bool TcpLine::SendAll(const QByteArray &bytes)
{
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = fxnet::SendSome(fd_, bytes.constData() + done,
                                          size_t(bytes.size() - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            Lost(SystemError());
            return false;
        }
        pollfd p {fd_, POLLOUT, 0};
        if (::poll(&p, 1, kSendTimeoutMs) == 0) {
            Lost(QStringLiteral("the server takes no more data"));
            return false;
        }
    }
    return true;
}

bool TcpLine::Send(const QByteArray &bytes, QString *)
{
    QString unused;
    if (fd_ < 0 && clock_.NowUs() >= retryAtUs_)
        TryConnect(&unused);
    if (fd_ >= 0)
        SendAll(bytes);
    return true;
}

bool TcpLine::Receive(QByteArray *into, int maxBytes, qint64 timeoutUs, QString *)
{
    timeoutUs = qMax<qint64>(timeoutUs, 0);
    if (fd_ < 0) {
        // Nothing can come: the wait is the reply time-out of a silent line.
        clock_.SleepUs(timeoutUs);
        return true;
    }
    if (maxBytes <= 0)
        return true;
    pollfd p {fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, int((timeoutUs + 999) / 1000));
    if (ready <= 0) {
        if (ready < 0 && errno != EINTR)
            Lost(SystemError());
        return true;
    }
    char buffer[512];
    const ssize_t n = ::read(fd_, buffer, size_t(qMin<int>(maxBytes, sizeof buffer)));
    if (n > 0) {
        into->append(buffer, int(n));
        Keep(buffer, int(n));
    } else if (n == 0) {
        Closed();
    } else if (errno != EAGAIN && errno != EINTR) {
        Lost(SystemError());
    }
    return true;
}

}  // namespace fxhost

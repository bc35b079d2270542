// SPDX-License-Identifier: MIT
// The service manager's end of the notify protocol, held by a test: a
// datagram socket bound to a path or an abstract name, whose name goes into
// NOTIFY_SOCKET, and the messages that arrive on it.
#ifndef FX_TESTS_NOTIFY_SOCKET_H
#define FX_TESTS_NOTIFY_SOCKET_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fxtest {

class NotifySocket {
public:
    // abstract: "@name" in NOTIFY_SOCKET; else a path in a directory of its own.
    explicit NotifySocket(bool abstract)
    {
        static std::atomic<int> count {0};
        const QByteArray unique = QByteArray::number(getpid()) + '-' + QByteArray::number(++count);
        name_ = abstract ? "@fxhost-notify-" + unique
                         : QFile::encodeName(dir_.filePath(QStringLiteral("notify")));
        sockaddr_un at {};
        at.sun_family = AF_UNIX;
        QByteArray path = name_;
        if (abstract)
            path[0] = '\0';
        std::memcpy(at.sun_path, path.constData(), size_t(path.size()));
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ready_ = fd_ >= 0
                 && bind(fd_, reinterpret_cast<const sockaddr *>(&at),
                         socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size())))
                        == 0;
    }
    ~NotifySocket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    bool Ready() const { return ready_; }
    // What NOTIFY_SOCKET names.
    QByteArray Name() const { return name_; }
    // The next message, within waitMs; false when none came.
    bool Next(QByteArray *message, int waitMs)
    {
        pollfd p {fd_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0)
            return false;
        *message = QByteArray(buffer, int(n));
        return true;
    }
    // Messages until `done` holds for one or waitMs pass; true when one did.
    template <typename Done> bool WaitFor(Done done, int waitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            QByteArray m;
            if (left.count() <= 0 || !Next(&m, int(left.count())))
                return false;
            if (done(m))
                return true;
        }
    }

private:
    QTemporaryDir dir_;
    QByteArray name_;
    int fd_ = -1;
    bool ready_ = false;
};

}  // namespace fxtest

#endif

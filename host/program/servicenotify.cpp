// SPDX-License-Identifier: MIT
#include "host/program/servicenotify.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fxhost {
namespace {

QByteArray TakeVariable(const char *name)
{
    const QByteArray value = qgetenv(name);
    unsetenv(name);
    return value;
}

// A socket's name as sockaddr_un holds it: an abstract one begins with a NUL
// where the variable has '@'. Empty when it is no name a socket can have.
QByteArray AddressOf(const QByteArray &variable)
{
    if (variable.size() < 2 || variable.size() >= int(sizeof(sockaddr_un::sun_path)))
        return QByteArray();
    if (variable.startsWith('@'))
        return QByteArray(1, '\0') + variable.mid(1);
    return variable.startsWith('/') ? variable : QByteArray();
}

qint64 IntervalOf(const ServiceEnvironment &env, pid_t pid)
{
    bool ok = false;
    const qint64 usec = env.watchdogUsec.toLongLong(&ok);
    if (!ok || usec <= 0)
        return 0;
    if (!env.watchdogPid.isEmpty()) {
        const qint64 owner = env.watchdogPid.toLongLong(&ok);
        if (!ok || owner != qint64(pid))
            return 0;
    }
    return usec / 2;
}

// One line: a status holds no line break.
QByteArray StatusLine(const QString &status)
{
    QByteArray text = status.toUtf8();
    text.replace('\n', ' ');
    return "STATUS=" + text;
}

}  // namespace

ServiceNotifier ServiceNotifier::FromEnvironment()
{
    ServiceEnvironment env;
    env.notifySocket = TakeVariable("NOTIFY_SOCKET");
    env.watchdogUsec = TakeVariable("WATCHDOG_USEC");
    env.watchdogPid = TakeVariable("WATCHDOG_PID");
    return ServiceNotifier(env, getpid());
}

ServiceNotifier::ServiceNotifier(const ServiceEnvironment &env, pid_t pid)
    : address_(AddressOf(env.notifySocket))
{
    if (Notifies())
        intervalUs_ = IntervalOf(env, pid);
}

void ServiceNotifier::Ready(const QString &status)
{
    Send("READY=1\n" + StatusLine(status));
}

void ServiceNotifier::Status(const QString &status)
{
    Send(StatusLine(status));
}

void ServiceNotifier::Beat(qint64 nowUs)
{
    if (intervalUs_ == 0 || (beaten_ && nowUs - lastBeatUs_ < intervalUs_))
        return;
    beaten_ = true;
    lastBeatUs_ = nowUs;
    Send("WATCHDOG=1");
}

// A socket for each message, as systemd's own client does: a manager that
// restarted has a new socket under the same name.
bool ServiceNotifier::Send(const QByteArray &message) const
{
    if (!Notifies())
        return false;
    sockaddr_un to {};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, address_.constData(), size_t(address_.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(address_.size()));
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t sent = sendto(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr *>(&to), length);
    close(fd);
    return sent == message.size();
}

}  // namespace fxhost

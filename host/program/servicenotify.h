// SPDX-License-Identifier: MIT
// Telling systemd how fxhost is, as a Type=notify service does: a datagram
// of "KEY=value" lines to the socket named in $NOTIFY_SOCKET (a leading '@'
// names an abstract socket). READY=1 once the line is open, STATUS= when
// the link changes, WATCHDOG=1 while the exchange loop turns, at half the
// WatchdogSec= systemd passes in $WATCHDOG_USEC. Without $NOTIFY_SOCKET
// nothing is sent.
#ifndef FXHOST_SERVICENOTIFY_H
#define FXHOST_SERVICENOTIFY_H

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace fxhost {

// The variables as systemd sets them; an empty one is not set.
struct ServiceEnvironment {
    QByteArray notifySocket;
    QByteArray watchdogUsec;
    QByteArray watchdogPid;
};

class ServiceNotifier {
public:
    // The environment of this process, which is cleared of the variables
    // after: a child (fxsim) must not take the service's socket as its own.
    static ServiceNotifier FromEnvironment();
    // `pid` is this process's: a WATCHDOG_PID of another means the watchdog
    // is someone else's.
    ServiceNotifier(const ServiceEnvironment &env, pid_t pid);

    bool Notifies() const { return !address_.isEmpty(); }
    // Half the watchdog's time-out; 0: no watchdog.
    qint64 WatchdogIntervalUs() const { return intervalUs_; }

    void Ready(const QString &status);
    void Status(const QString &status);
    // WATCHDOG=1 when an interval has passed since the last; call it often.
    void Beat(qint64 nowUs);

private:
    bool Send(const QByteArray &message) const;

    QByteArray address_;  // the socket's name; '\0' first for an abstract one
    qint64 intervalUs_ = 0;
    qint64 lastBeatUs_ = 0;
    bool beaten_ = false;
};

}  // namespace fxhost

#endif

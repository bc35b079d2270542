// SPDX-License-Identifier: MIT
// The latency timer of a USB serial adapter (FTDI and the like): the adapter
// holds received bytes for up to that long before it passes them on, which
// adds as much to every exchange. fxhost lowers it to 1 ms where it may.
#ifndef FXHOST_LATENCYTIMER_H
#define FXHOST_LATENCYTIMER_H

#include <QString>

namespace fxhost {

struct LatencyTimer {
    QString file;  // its sysfs file; empty when the port has none
    int foundMs = -1;  // as found; -1 when unknown
    int nowMs = -1;  // after fxhost's attempt to lower it
    const char *loweredBy = nullptr;  // "ASYNC_LOW_LATENCY" or "sysfs", when it did
};

// The sysfs root: /sys, or FXHOST_SYSFS_ROOT (for tests, a directory that
// stands in for it).
QString SysfsRoot();

// Finds the latency timer of the serial device open on `fd` at `path` (a
// /dev/serial/by-id link is followed) and, when it is above 1 ms, sets
// ASYNC_LOW_LATENCY (TIOCSSERIAL), or else writes 1 to its sysfs file.
// Quiet where there is none (a pseudo-terminal, a built-in port).
LatencyTimer LowerLatencyTimer(int fd, const QString &path);

// The line said once at open: that it was lowered, or that it could not be
// and how to; empty when there is nothing to say.
QString LatencyNote(const LatencyTimer &timer, const QString &device);

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
#include "host/line/latencytimer.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace fxhost {
namespace {

constexpr int kLowestMs = 1;
// The sysfs file holds a small decimal number; anything longer is not one.
constexpr qint64 kMostBytes = 16;

int ReadMs(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const int ms = f.read(kMostBytes).trimmed().toInt(&ok);
    return ok && ms >= 0 ? ms : -1;
}

bool WriteMs(const QString &file, int ms)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray::number(ms)) > 0;
}

// The flag the USB serial drivers map to a latency timer of 1 ms. A port
// that has no serial_struct (a pseudo-terminal) refuses it quietly.
bool SetLowLatency(int fd)
{
    serial_struct ss {};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return false;
    ss.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &ss) == 0;
}

}  // namespace

QString SysfsRoot()
{
    const QByteArray root = qgetenv("FXHOST_SYSFS_ROOT");
    return root.isEmpty() ? QStringLiteral("/sys") : QFile::decodeName(root);
}

LatencyTimer LowerLatencyTimer(int fd, const QString &path)
{
    LatencyTimer t;
    const QString name = QFileInfo(QFileInfo(path).canonicalFilePath()).fileName();
    if (name.isEmpty())
        return t;
    const QString file =
        QStringLiteral("%1/bus/usb-serial/devices/%2/latency_timer").arg(SysfsRoot(), name);
    t.foundMs = ReadMs(file);
    if (t.foundMs < 0)
        return t;
    t.file = file;
    t.nowMs = t.foundMs;
    if (t.nowMs <= kLowestMs)
        return t;
    if (SetLowLatency(fd)) {
        t.nowMs = ReadMs(file);
        if (t.nowMs >= 0 && t.nowMs <= kLowestMs) {
            t.loweredBy = "ASYNC_LOW_LATENCY";
            return t;
        }
    }
    // Where the unit's hardening leaves sysfs read-only this fails.
    if (WriteMs(file, kLowestMs)) {
        t.nowMs = ReadMs(file);
        if (t.nowMs >= 0 && t.nowMs <= kLowestMs)
            t.loweredBy = "sysfs";
    }
    return t;
}

QString LatencyNote(const LatencyTimer &t, const QString &device)
{
    if (t.file.isEmpty() || t.foundMs <= kLowestMs)
        return QString();
    if (t.loweredBy)
        return QStringLiteral("%1: the USB adapter's latency timer lowered from %2 ms to %3 ms "
                              "(by %4)")
            .arg(device)
            .arg(t.foundMs)
            .arg(t.nowMs)
            .arg(QLatin1String(t.loweredBy));
    return QStringLiteral("%1: the USB adapter holds received bytes up to %2 ms (its latency "
                          "timer), which adds up to %2 ms to every exchange; fxhost could not "
                          "lower it: as root, echo 1 > %3, or install the udev rule of the "
                          "documentation")
        .arg(device)
        .arg(t.nowMs)
        .arg(t.file);
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
// A serial device or the slave side of a pseudo-terminal, in raw mode with
// the given line settings. Told to, it outlives its device: a USB adapter
// that is unplugged is waited for and opened again when it is back, and
// meanwhile the line behaves as one on which nothing answers.
#ifndef FXHOST_SERIALPORT_H
#define FXHOST_SERIALPORT_H

#include "host/line/latencytimer.h"
#include "host/line/linesettings.h"
#include "host/line/transport.h"

#include <functional>
#include <memory>

namespace fxhost {

class SerialPort final : public Transport {
public:
    // Null with a message when the device cannot be opened or set up.
    static std::unique_ptr<SerialPort> Open(const QString &path, const LineSettings &line,
                                            QString *error);
    ~SerialPort() override;
    // Takes one line of text: the device gone, or back again.
    using Notice = std::function<void(const QString &)>;
    // From now on a device that goes away (EIO, ENXIO, a hang-up) is waited
    // for and opened again with the settings it was opened with, at the
    // rate it was opened at; told once each way.
    void ReopenWhenGone(Notice notice) { notice_ = std::move(notice); }
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    void DiscardInput() override;
    bool Send(const QByteArray &bytes, QString *error) override;
    bool Receive(QByteArray *into, int maxBytes, qint64 timeoutUs, QString *error) override;
    bool SetBaud(int baud, QString *error) override;
    // A real serial device: a pseudo-terminal carries bytes at no rate.
    bool Paced() const override;
    // Another character format (and rate), read back as SetBaud does; a
    // pseudo-terminal keeps 8N1 whatever it is told.
    bool SetFormat(const LineSettings &line, QString *error);
    // The rate and format the port took, which on a pseudo-terminal is not
    // the one asked for.
    const LineSettings &Settings() const { return line_; }
    // A USB adapter's latency timer, as found and as fxhost left it.
    const LatencyTimer &Latency() const { return latency_; }
    int LatencyTimerMs() const override { return latency_.nowMs; }
    int TakeReopened() override;
    bool Gone() const { return fd_ < 0; }

private:
    SerialPort(int fd, const QString &path, const LineSettings &line, bool paced)
        : fd_(fd), path_(path), line_(line), opened_(line), paced_(paced)
    {
    }
    QString Failure(const char *what) const;
    // True when the error in errno (or a hang-up) means the device went away
    // and this port waits for it; then it is closed and told.
    bool Vanished(const QString &why);
    // Waits up to timeoutUs, in short naps, for the device to come back.
    void AwaitReturn(qint64 timeoutUs);
    bool TryReopen();
    int fd_;
    QString path_;
    LineSettings line_;  // as the port was set up
    LineSettings opened_;  // as it was first opened: a reopen starts from these
    bool paced_;
    LatencyTimer latency_;
    Notice notice_;  // set: the device is waited for when it goes
    int reopenedBaud_ = 0;
};

}  // namespace fxhost

#endif

// A serial device or the slave side of a pseudo-terminal, in raw mode with
// the given line settings.
#ifndef FXHOST_SERIALPORT_H
#define FXHOST_SERIALPORT_H

#include "host/line/latencytimer.h"
#include "host/line/linesettings.h"
#include "host/line/transport.h"

#include <memory>

namespace fxhost {

class SerialPort final : public Transport {
public:
    // Null with a message when the device cannot be opened or set up.
    static std::unique_ptr<SerialPort> Open(const QString &path, const LineSettings &line,
                                            QString *error);
    ~SerialPort() override;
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

private:
    SerialPort(int fd, const QString &path, const LineSettings &line)
        : fd_(fd), path_(path), line_(line)
    {
    }
    QString Failure(const char *what) const;
    int fd_;
    QString path_;
    LineSettings line_;  // as the port was set up
    LatencyTimer latency_;
};

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
// A pcapng capture as it is written: each block with one write(2), so that
// the file holds whole blocks whenever fxhost is stopped or killed. A write
// that fails is reported once; the exchange goes on without the capture.
#ifndef FXHOST_CAPTURE_CAPTUREFILE_H
#define FXHOST_CAPTURE_CAPTUREFILE_H

#include "host/capture/pcapng.h"

#include <QString>
#include <functional>
#include <memory>

namespace fxhost {

class CaptureFile {
public:
    // Null with a message when the file cannot be created. It starts with
    // the section header and the interface of `port`.
    static std::unique_ptr<CaptureFile> Create(const QString &path, const QString &port,
                                               const QString &lineSettings, QString *error);
    ~CaptureFile();
    CaptureFile(const CaptureFile &) = delete;
    CaptureFile &operator=(const CaptureFile &) = delete;

    // Told once, the first time a write fails.
    void SetOnFailure(std::function<void(const QString &)> tell) { tell_ = std::move(tell); }
    void Packet(qint64 timeUs, Direction direction, const QByteArray &data,
                const QStringList &comments = QStringList());
    bool Failed() const { return failed_; }

private:
    CaptureFile(int fd, const QString &path) : fd_(fd), path_(path) { }
    bool WriteBlock(const QByteArray &block);

    int fd_;
    QString path_;
    bool failed_ = false;
    std::function<void(const QString &)> tell_;
};

}  // namespace fxhost

#endif

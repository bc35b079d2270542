// SPDX-License-Identifier: MIT
// The capture of --capture: every frame as it passed the port, into a
// pcapng file. Requests, ENQ and the speed switch go out; each reply comes in
// as collected for one exchange, with the driver's result code; what the
// host threw away comes in marked "discarded"; a rate change is noted on the
// first frame at the new rate.
#ifndef FXHOST_CAPTURE_FRAMECAPTURE_H
#define FXHOST_CAPTURE_FRAMECAPTURE_H

#include "host/capture/capturefile.h"
#include "host/line/frameobserver.h"

#include <QStringList>

namespace fxhost {

class FrameCapture final : public FrameObserver {
public:
    // `clockToEpochUs` turns the loop's monotonic time into wall time.
    FrameCapture(CaptureFile &file, qint64 clockToEpochUs) : file_(file), toEpochUs_(clockToEpochUs)
    {
    }

    void Sent(qint64 nowUs, const QByteArray &request) override;
    void Received(qint64 nowUs, qint64 firstByteUs, const QByteArray &reply, int expected,
                  int code) override;
    void Discarded(qint64 nowUs, qint64 firstByteUs, const QByteArray &late) override;
    void Noted(qint64 nowUs, qint64 firstByteUs, const QByteArray &bytes,
               const QString &what) override;
    void RateChanged(qint64 nowUs, int baud) override;
    // Kept with the next frame, as its comment.
    void Remark(qint64 nowUs, const QString &text) override;

private:
    void Write(qint64 atUs, Direction direction, const QByteArray &bytes, QString comment);

    CaptureFile &file_;
    qint64 toEpochUs_;
    // A reply is written only for a frame that went out: a request that was
    // held back (the line out of step) has none.
    bool awaitingReply_ = false;
    QString rateNote_;  // for the next frame
    QStringList remarks_;  // for the next frame
};

}  // namespace fxhost

#endif

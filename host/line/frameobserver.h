// What passes on the line, frame by frame, for whoever watches it: the trace
// prints it, and a capture could keep it. Called on the exchange thread, as
// it happens; an observer must not hold the line up.
#ifndef FXHOST_FRAMEOBSERVER_H
#define FXHOST_FRAMEOBSERVER_H

#include <QByteArray>
#include <QString>

namespace fxhost {

class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    virtual void Sent(qint64 nowUs, const QByteArray &request) = 0;
    // With the length the driver expected and DataCom's result code.
    virtual void Received(qint64 nowUs, const QByteArray &reply, int expected, int code) = 0;
    // What came in while the line was brought back in step, thrown away.
    virtual void Discarded(qint64 nowUs, const QByteArray &late) = 0;
    // What came in answer to something the loop sent of its own, with what it was.
    virtual void Noted(qint64 nowUs, const QByteArray &bytes, const QString &what) = 0;
};

}  // namespace fxhost

#endif

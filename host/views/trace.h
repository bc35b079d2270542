// --trace: every frame sent and received, as hexadecimal and as text, with
// the time since the program started.
#ifndef FXHOST_TRACE_H
#define FXHOST_TRACE_H

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace fxhost {

// "02 45 30 03  <STX>E0<ETX>": hexadecimal bytes, then the bytes as text with
// the protocol's control characters named.
QString FrameText(const QByteArray &bytes);

// "   1.234567 > 02 45 ..." (sent) or "   1.234567 < ..." (received).
QString TraceLine(qint64 sinceStartUs, char direction, const QByteArray &bytes);

class FrameTrace {
public:
    FrameTrace(FILE *out, qint64 startUs) : out_(out), startUs_(startUs) { }
    void Sent(qint64 nowUs, const QByteArray &request);
    // With the length the driver expected and DataCom's result code.
    void Received(qint64 nowUs, const QByteArray &reply, int expected, int code);
    // What came in while the line was brought back in step, thrown away.
    void Discarded(qint64 nowUs, const QByteArray &late);
    // What came in answer to something the loop sent of its own, with what it was.
    void Noted(qint64 nowUs, const QByteArray &bytes, const QString &what);

private:
    FILE *out_;
    qint64 startUs_;
};

}  // namespace fxhost

#endif

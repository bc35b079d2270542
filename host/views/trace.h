// SPDX-License-Identifier: MIT
// --trace: every frame sent and received, as hexadecimal and as text, with
// the time since the program started.
#ifndef FXHOST_TRACE_H
#define FXHOST_TRACE_H

#include "host/line/frameobserver.h"

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace fxhost {

// "02 45 30 03  <STX>E0<ETX>": hexadecimal bytes, then the bytes as text with
// the protocol's control characters named.
QString FrameText(const QByteArray &bytes);

// "   1.234567 > 02 45 ..." (sent) or "   1.234567 < ..." (received).
QString TraceLine(qint64 sinceStartUs, char direction, const QByteArray &bytes);
// The received lines with what they were: "... [8 of 8 bytes, result 1]",
// "... [discarded]", "... [answer to ENQ]". The web view's frame log uses
// the same.
QString ReceivedLine(qint64 sinceStartUs, const QByteArray &reply, int expected, int code);
QString DiscardedLine(qint64 sinceStartUs, const QByteArray &late);
QString NotedLine(qint64 sinceStartUs, const QByteArray &bytes, const QString &what);
// "   1.234567 # the controller answered ...": no frame, a remark.
QString RemarkLine(qint64 sinceStartUs, const QString &text);

// The trace of --trace: one line per frame, written and flushed at once.
class FrameTrace final : public FrameObserver {
public:
    FrameTrace(FILE *out, qint64 startUs) : out_(out), startUs_(startUs) { }
    void Sent(qint64 nowUs, const QByteArray &request) override;
    void Received(qint64 nowUs, qint64 firstByteUs, const QByteArray &reply, int expected,
                  int code) override;
    void Discarded(qint64 nowUs, qint64 firstByteUs, const QByteArray &late) override;
    void Noted(qint64 nowUs, qint64 firstByteUs, const QByteArray &bytes,
               const QString &what) override;
    void Remark(qint64 nowUs, const QString &text) override;

private:
    void Write(const QString &line);

    FILE *out_;
    qint64 startUs_;
};

}  // namespace fxhost

#endif

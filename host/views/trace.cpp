// SPDX-License-Identifier: MIT
#include "host/views/trace.h"

#include <QStringList>

namespace fxhost {
namespace {

struct ControlName {
    char byte;
    const char *name;
};

const ControlName kControls[] = {
    {0x02, "<STX>"}, {0x03, "<ETX>"}, {0x05, "<ENQ>"}, {0x06, "<ACK>"}, {0x15, "<NAK>"},
};

QString CharText(char c)
{
    for (const ControlName &n : kControls) {
        if (n.byte == c)
            return QLatin1String(n.name);
    }
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F)
        return QString(QLatin1Char(c));
    return QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString FrameText(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("(nothing)");
    QString text;
    for (char c : bytes)
        text += CharText(c);
    return QString::fromLatin1(bytes.toHex(' ').toUpper()) + QStringLiteral("  ") + text;
}

QString TraceLine(qint64 sinceStartUs, char direction, const QByteArray &bytes)
{
    return QStringLiteral("%1.%2 %3 %4")
        .arg(sinceStartUs / 1000000, 4)
        .arg(sinceStartUs % 1000000, 6, 10, QLatin1Char('0'))
        .arg(QLatin1Char(direction))
        .arg(FrameText(bytes));
}

QString ReceivedLine(qint64 sinceStartUs, const QByteArray &reply, int expected, int code)
{
    return QStringLiteral("%1  [%2 of %3 bytes, result %4]")
        .arg(TraceLine(sinceStartUs, '<', reply))
        .arg(reply.size())
        .arg(expected)
        .arg(code);
}

QString DiscardedLine(qint64 sinceStartUs, const QByteArray &late)
{
    return TraceLine(sinceStartUs, '<', late) + QStringLiteral("  [discarded]");
}

QString NotedLine(qint64 sinceStartUs, const QByteArray &bytes, const QString &what)
{
    return QStringLiteral("%1  [%2]").arg(TraceLine(sinceStartUs, '<', bytes), what);
}

QString RemarkLine(qint64 sinceStartUs, const QString &text)
{
    return QStringLiteral("%1.%2 # %3")
        .arg(sinceStartUs / 1000000, 4)
        .arg(sinceStartUs % 1000000, 6, 10, QLatin1Char('0'))
        .arg(text);
}

void FrameTrace::Sent(qint64 nowUs, const QByteArray &request)
{
    Write(TraceLine(nowUs - startUs_, '>', request));
}

void FrameTrace::Received(qint64 nowUs, qint64, const QByteArray &reply, int expected, int code)
{
    Write(ReceivedLine(nowUs - startUs_, reply, expected, code));
}

void FrameTrace::Discarded(qint64 nowUs, qint64, const QByteArray &late)
{
    Write(DiscardedLine(nowUs - startUs_, late));
}

void FrameTrace::Noted(qint64 nowUs, qint64, const QByteArray &bytes, const QString &what)
{
    Write(NotedLine(nowUs - startUs_, bytes, what));
}

void FrameTrace::Remark(qint64 nowUs, const QString &text)
{
    Write(RemarkLine(nowUs - startUs_, text));
}

void FrameTrace::Write(const QString &line)
{
    std::fprintf(out_, "%s\n", qPrintable(line));
    std::fflush(out_);
}

}  // namespace fxhost

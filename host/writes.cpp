#include "host/writes.h"

namespace fxhost {
namespace {

struct OutcomeText {
    WriteOutcome outcome;
    const char *text;
};

const OutcomeText kOutcomes[] = {
    {WriteOutcome::Finished, "status 1 (finished)"},
    {WriteOutcome::GivenUp, "status 2 (given up)"},
    {WriteOutcome::NotSent, "not sent: the driver built no request for it"},
    {WriteOutcome::Refused, "refused: the driver takes no write to this area"},
    {WriteOutcome::Interrupted, "interrupted"},
    {WriteOutcome::LineFailed, "not finished: the line failed"},
};

int WidthOf(Shape shape)
{
    return shape == Shape::Dword ? 4 : shape == Shape::Word ? 2 : 1;
}

}  // namespace

QByteArray ValueBytesOf(Shape shape, qint64 value)
{
    QByteArray bytes;
    const quint64 bits = quint64(value);
    for (int i = 0; i < WidthOf(shape); ++i)
        bytes.append(char((bits >> (8 * i)) & 0xFF));
    return bytes;
}

int ValueCountOf(Shape shape)
{
    return shape == Shape::Dword ? 2 : 1;
}

QString WriteReport(const WriteJob &job, WriteOutcome outcome)
{
    QString text;
    for (const OutcomeText &o : kOutcomes) {
        if (o.outcome == outcome)
            text = QLatin1String(o.text);
    }
    return QStringLiteral("write %1=%2: %3")
        .arg(job.write.device.text)
        .arg(job.write.value)
        .arg(text);
}

}  // namespace fxhost

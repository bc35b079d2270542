// SPDX-License-Identifier: MIT
#include "host/exchange/writes.h"

#include "host/driver/completion.h"

namespace fxhost {
namespace {

struct OutcomeWords {
    WriteOutcome outcome;
    const char *name;
    int status;  // the callback's, 0 when there was none
    const char *text;
};

const OutcomeWords kOutcomes[] = {
    {WriteOutcome::Finished, "finished", FX3U_STATUS_FINISHED, "status 1 (finished)"},
    {WriteOutcome::GivenUp, "given-up", FX3U_STATUS_GIVEN_UP, "status 2 (given up)"},
    {WriteOutcome::NotSent, "not-sent", 0, "not sent: the driver built no request for it"},
    {WriteOutcome::Refused, "refused", 0, "refused: the driver takes no write to this area"},
    {WriteOutcome::Interrupted, "interrupted", 0, "interrupted, not confirmed"},
    {WriteOutcome::LineFailed, "line-failed", 0, "not finished: the line failed"},
    {WriteOutcome::NotTried, "not-tried", 0, "not tried: the run ended before it"},
};

const OutcomeWords &TextOf(WriteOutcome outcome)
{
    for (const OutcomeWords &o : kOutcomes) {
        if (o.outcome == outcome)
            return o;
    }
    return kOutcomes[0];
}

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

bool QueueWrite(const DriverApi &api, const WriteJob &job)
{
    TakeCompletions();
    const DeviceText &d = job.write.device;
    return api.setRegisterData(d.area, job.number, 0, ValueBytesOf(d.shape, job.write.value),
                               ValueCountOf(d.shape))
           != 0;
}

WriteOutcome OutcomeOfStatus(int status)
{
    return status == FX3U_STATUS_FINISHED ? WriteOutcome::Finished : WriteOutcome::GivenUp;
}

bool RefusedByDriver(const DeviceText &device)
{
    return device.area == QLatin1String(FX3U_AREA_X);
}

QString WriteReport(const WriteJob &job, WriteOutcome outcome)
{
    return QStringLiteral("write %1=%2: %3")
        .arg(job.write.device.text)
        .arg(job.write.value)
        .arg(OutcomeText(outcome));
}

QString OutcomeText(WriteOutcome outcome)
{
    return QLatin1String(TextOf(outcome).text);
}

QString OutcomeName(WriteOutcome outcome)
{
    return QLatin1String(TextOf(outcome).name);
}

int OutcomeStatus(WriteOutcome outcome)
{
    return TextOf(outcome).status;
}

}  // namespace fxhost

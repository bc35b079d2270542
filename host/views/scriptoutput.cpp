// SPDX-License-Identifier: MIT
#include "host/views/scriptoutput.h"

#include "host/views/valuerows.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace fxhost {
namespace {

double Milliseconds(qint64 us)
{
    return double(us) / 1000;
}

const char *const kFaultNames[kReplyFaultKinds] = {"noReply", "badFrame", "nak", "wrongLength"};

}  // namespace

QJsonObject VariableObject(const Variable &v, const QByteArray &values, VarState state,
                           qint64 readUs)
{
    QJsonArray numbers;
    for (qint64 n : ElementValues(v, values))
        numbers.append(double(n));
    QJsonObject o {
        {QStringLiteral("name"), v.device.text},
        {QStringLiteral("area"), v.device.area},
        {QStringLiteral("address"), v.device.address},
        {QStringLiteral("count"), v.device.count},
        {QStringLiteral("values"), ShowsValues(state, readUs) ? QJsonValue(numbers) : QJsonValue()},
        {QStringLiteral("state"), StateName(state)},
    };
    if (!v.label.isEmpty())
        o.insert(QStringLiteral("description"), v.label);
    return o;
}

void AddReadTime(QJsonObject *o, qint64 readUs, qint64 nowUs, qint64 toEpochUs)
{
    const bool read = readUs >= 0;
    o->insert(QStringLiteral("ageMs"),
              read ? QJsonValue(double((nowUs - readUs) / 1000)) : QJsonValue());
    o->insert(QStringLiteral("lastRead"),
              read ? QJsonValue(IsoUtc(readUs + toEpochUs)) : QJsonValue());
}

QString IsoUtc(qint64 epochUs)
{
    return QDateTime::fromMSecsSinceEpoch(epochUs / 1000, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QJsonObject StatsObject(const ExchangeStats &stats)
{
    QJsonObject o {
        {QStringLiteral("requests"), double(stats.requests)},
        {QStringLiteral("replies"), double(stats.replies)},
        {QStringLiteral("retries"), double(stats.retries)},
        {QStringLiteral("giveUps"), double(stats.giveUps)},
        {QStringLiteral("passes"), double(stats.passes)},
        {QStringLiteral("answerMs"), stats.answerMs},
        {QStringLiteral("probes"), double(stats.probes)},
        {QStringLiteral("tooEarly"), double(stats.tooEarly)},
    };
    if (!stats.lateNote.isEmpty())
        o.insert(QStringLiteral("late"), stats.lateNote);
    if (stats.passes > 0)
        o.insert(QStringLiteral("passMs"), Milliseconds(stats.lastPassUs));
    if (stats.latencyTimerMs >= 0)
        o.insert(QStringLiteral("latencyTimerMs"), stats.latencyTimerMs);
    for (int k = 0; k < kReplyFaultKinds; ++k)
        o.insert(QLatin1String(kFaultNames[k]), double(stats.faults[k]));
    const Turnarounds &t = stats.turnarounds;
    if (t.Count() > 0) {
        o.insert(QStringLiteral("turnaroundMs"),
                 QJsonObject {{QStringLiteral("min"), Milliseconds(t.MinUs())},
                              {QStringLiteral("median"), Milliseconds(t.MedianUs())},
                              {QStringLiteral("max"), Milliseconds(t.MaxUs())}});
    }
    return o;
}

QJsonObject WriteObject(const WriteJob &job, WriteOutcome outcome)
{
    QJsonObject o {
        {QStringLiteral("write"),
         QStringLiteral("%1=%2").arg(job.write.device.text).arg(job.write.value)},
        {QStringLiteral("outcome"), OutcomeName(outcome)},
    };
    if (OutcomeStatus(outcome) != 0)
        o.insert(QStringLiteral("status"), OutcomeStatus(outcome));
    return o;
}

double SecondsSince(qint64 startUs, qint64 nowUs)
{
    return double(nowUs - startUs) / 1e6;
}

QString JsonLine(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString CsvHeader()
{
    return QStringLiteral("time,variable,area,address,element,value,state,description");
}

QString CsvField(const QString &text)
{
    static const QString kSpecial = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (QChar c : text)
        quote = quote || kSpecial.contains(c);
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QStringList CsvRows(double timeS, const Variable &v, const QByteArray &values, VarState state,
                    qint64 readUs)
{
    QStringList rows;
    const QVector<qint64> numbers = ElementValues(v, values);
    for (int i = 0; i < numbers.size(); ++i) {
        rows << QStringList {QString::number(timeS, 'f', 3),
                             CsvField(v.device.text),
                             v.device.area,
                             CsvField(v.device.address),
                             QString::number(i),
                             ShowsValues(state, readUs) ? QString::number(numbers[i]) : QString(),
                             StateName(state),
                             CsvField(v.label)}
                    .join(QLatin1Char(','));
    }
    return rows;
}

}  // namespace fxhost

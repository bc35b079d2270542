// SPDX-License-Identifier: MIT
// Output for scripts: --json, one JSON object a line, and --csv, one row per
// element. Values are numbers, as the decimal column shows them.
#ifndef FXHOST_SCRIPTOUTPUT_H
#define FXHOST_SCRIPTOUTPUT_H

#include "host/exchange/results.h"
#include "host/exchange/writes.h"
#include "host/input/variables.h"

#include <QJsonObject>
#include <QStringList>

namespace fxhost {

// {"name":"D100:2","area":"D","address":"100","count":2,"values":[1234,-1],
//  "state":"ok"}, with "description" when the tag file gave one. A variable
// not current keeps the values of its last good read (readUs), if any.
QJsonObject VariableObject(const Variable &v, const QByteArray &values, VarState state,
                           qint64 readUs = -1);
// "ageMs" of the last good read as of nowUs and "lastRead" in UTC, both null
// while there was none; toEpochUs turns the loop's clock into wall-clock time.
void AddReadTime(QJsonObject *o, qint64 readUs, qint64 nowUs, qint64 toEpochUs);
// "2024-05-01T12:00:00.250Z"
QString IsoUtc(qint64 epochUs);
// The exchange statistics, with the failed replies by kind and the
// turnaround in milliseconds.
QJsonObject StatsObject(const ExchangeStats &stats);
// {"write":"D100=5","outcome":"finished","status":1}
QJsonObject WriteObject(const WriteJob &job, WriteOutcome outcome);
// Seconds from startUs to nowUs, the time of a JSON pass or a CSV row.
double SecondsSince(qint64 startUs, qint64 nowUs);
// Compact, on one line, without its line end.
QString JsonLine(const QJsonObject &object);

// "time,variable,area,address,element,value,state,description"
QString CsvHeader();
// One row per element; time in seconds since the start.
QStringList CsvRows(double timeS, const Variable &v, const QByteArray &values, VarState state,
                    qint64 readUs = -1);
// A field quoted when it holds a comma, a quote or a line break.
QString CsvField(const QString &text);

}  // namespace fxhost

#endif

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
//  "state":"ok"}, with "description" when the tag file gave one.
QJsonObject VariableObject(const Variable &v, const QByteArray &values, VarState state);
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
QStringList CsvRows(double timeS, const Variable &v, const QByteArray &values, VarState state);
// A field quoted when it holds a comma, a quote or a line break.
QString CsvField(const QString &text);

}  // namespace fxhost

#endif

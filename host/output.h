// What fxhost prints: plain lines for scripts and pipes, a live table for a
// terminal.
#ifndef FXHOST_OUTPUT_H
#define FXHOST_OUTPUT_H

#include "host/exchange.h"
#include "host/valuerows.h"

#include <QStringList>
#include <QVector>

namespace fxhost {

// "NAME DECIMAL HEX BITS STATE [description]", one per row.
QStringList PlainLines(const QVector<ValueRow> &rows);

// "requests 120  replies/s 95.0  retries 1  give-ups 0  pass 41 ms"
QString StatsLine(const ExchangeStats &stats, double repliesPerSecond);

// A whole terminal screen: the table of values, the statistics and the
// outcome of the writes, drawn over the previous screen.
QString TableScreen(const QString &title, const QVector<ValueRow> &rows, const QString &stats,
                    const QStringList &notes);

}  // namespace fxhost

#endif

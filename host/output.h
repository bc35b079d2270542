// What fxhost prints: plain lines for scripts and pipes, a live table for a
// terminal.
#ifndef FXHOST_OUTPUT_H
#define FXHOST_OUTPUT_H

#include "host/exchange.h"
#include "host/valuerows.h"

#include <QStringList>
#include <QVector>

namespace fxhost {

// Where fxhost's output and trace go.
struct Terminals {
    bool outIsTerminal = false;
    bool traceOnOutTerminal = false;  // the trace goes to the terminal of the output
};

// The live table goes to a terminal, unless plain lines are asked for or the
// trace would run across it; then `notice` says so.
bool ShowsTable(bool plainAsked, const Terminals &t, QString *notice);

// The label of the bits column: bit variables first address left, registers
// and counters most significant bit left.
extern const char kBitsColumn[];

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

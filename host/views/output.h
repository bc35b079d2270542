// SPDX-License-Identifier: MIT
// What fxhost prints: plain lines for scripts and pipes, a live table for a
// terminal.
#ifndef FXHOST_OUTPUT_H
#define FXHOST_OUTPUT_H

#include "host/exchange/results.h"
#include "host/views/valuerows.h"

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

// The statistics lines of successive screens, with the replies per second
// since the screen before.
class ScreenStats {
public:
    // The first screen's rate counts from sinceUs; from 0 it shows none.
    void Start(qint64 sinceUs) { drawnUs_ = sinceUs; }
    // StatsLine and FaultsLine of a screen drawn at nowUs.
    QStringList LinesFor(const ExchangeStats &stats, qint64 nowUs);

private:
    qint64 drawnUs_ = 0;
    qint64 repliesAtDraw_ = 0;
};

// "no reply 1  bad frame 0  NAK 0  wrong length 0  turnaround min/median/max
// 7.9/8.3/12.0 ms": the failed replies by kind, and from a request sent to
// its reply complete.
QString FaultsLine(const ExchangeStats &stats);

// --stats: the figures of the whole run, a few lines for stderr.
QStringList StatsSummary(const ExchangeStats &stats);

// A whole terminal screen: the table of values, the statistics and the
// outcome of the writes, drawn over the previous screen. `moreRows`, when
// given, follows the rows; with a `width`, every line is cut to it, as a
// line that wrapped would take two.
QString TableScreen(const QString &title, const QVector<ValueRow> &rows, const QStringList &stats,
                    const QStringList &notes, const QString &moreRows = QString(), int width = 0);

}  // namespace fxhost

#endif

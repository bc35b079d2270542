// SPDX-License-Identifier: MIT
#include "host/views/output.h"

#include <array>

namespace fxhost {
namespace {

const char kCursorHome[] = "\x1b[H";
const char kClearToLineEnd[] = "\x1b[K";
const char kClearBelow[] = "\x1b[J";

constexpr int kColumns = 6;
using Cells = std::array<QString, kColumns>;

Cells CellsOf(const ValueRow &r)
{
    return {r.name, r.decimal, r.hex, r.bits, r.state, r.label};
}

QString Joined(const Cells &cells, const std::array<int, kColumns> &widths)
{
    QString line;
    for (int c = 0; c < kColumns; ++c) {
        // Numbers right-aligned, text left-aligned.
        const bool right = c == 1 || c == 2;
        line += right ? cells[c].rightJustified(widths[c]) : cells[c].leftJustified(widths[c]);
        line += QStringLiteral("  ");
    }
    return line.trimmed();
}

}  // namespace

const char kBitsColumn[] = "bits (first..last / msb..lsb)";

bool ShowsTable(bool plainAsked, const Terminals &t, QString *notice)
{
    if (plainAsked || !t.outIsTerminal)
        return false;
    if (!t.traceOnOutTerminal)
        return true;
    *notice = QStringLiteral("the trace and the table would share this terminal: plain output "
                             "(--trace=FILE keeps the table)");
    return false;
}

QStringList PlainLines(const QVector<ValueRow> &rows)
{
    QStringList lines;
    for (const ValueRow &r : rows) {
        QString line = QStringList {r.name, r.decimal, r.hex, r.bits, r.state}.join(
            QLatin1Char(' '));
        if (!r.label.isEmpty())
            line += QLatin1Char(' ') + r.label;
        lines << line;
    }
    return lines;
}

QString StatsLine(const ExchangeStats &stats, double repliesPerSecond)
{
    const QString line = QStringLiteral(
                             "requests %1  replies/s %2  retries %3  give-ups %4  pass %5 ms")
                             .arg(stats.requests)
                             .arg(repliesPerSecond, 0, 'f', 1)
                             .arg(stats.retries)
                             .arg(stats.giveUps)
                             .arg(stats.passes > 0
                                      ? QString::number(double(stats.lastPassUs) / 1000, 'f', 1)
                                      : QStringLiteral("-"));
    // Out of step nothing is read: say so, or the table looks merely frozen.
    return stats.inStep ? line : line + QStringLiteral("  waiting for a quiet line");
}

QStringList ScreenStats::LinesFor(const ExchangeStats &stats, qint64 nowUs)
{
    const qint64 elapsed = nowUs - drawnUs_;
    const double rate = drawnUs_ > 0 && elapsed > 0
                            ? double(stats.replies - repliesAtDraw_) * 1e6 / double(elapsed)
                            : 0.0;
    drawnUs_ = nowUs;
    repliesAtDraw_ = stats.replies;
    return {StatsLine(stats, rate), FaultsLine(stats)};
}

namespace {

// Hundredths below 10 ms, where a pseudo-terminal or a fast line answers.
QString MsText(qint64 us)
{
    const double ms = double(us) / 1000;
    return QString::number(ms, 'f', ms < 10 ? 2 : 1);
}

QString TurnaroundText(const Turnarounds &t)
{
    if (t.Count() == 0)
        return QStringLiteral("-");
    return QStringLiteral("%1/%2/%3 ms")
        .arg(MsText(t.MinUs()), MsText(t.MedianUs()), MsText(t.MaxUs()));
}

}  // namespace

QString FaultsLine(const ExchangeStats &stats)
{
    return QStringLiteral("no reply %1  bad frame %2  NAK %3  wrong length %4  "
                          "turnaround min/median/max %5")
        .arg(stats.faults[int(ReplyFault::NoReply)])
        .arg(stats.faults[int(ReplyFault::BadFrame)])
        .arg(stats.faults[int(ReplyFault::Nak)])
        .arg(stats.faults[int(ReplyFault::WrongLength)])
        .arg(TurnaroundText(stats.turnarounds));
}

QStringList StatsSummary(const ExchangeStats &stats)
{
    const Turnarounds &t = stats.turnarounds;
    QStringList lines {
        QStringLiteral("requests %1, good replies %2, retries %3, give-ups %4, passes %5")
            .arg(stats.requests)
            .arg(stats.replies)
            .arg(stats.retries)
            .arg(stats.giveUps)
            .arg(stats.passes),
        QStringLiteral("failed replies: no reply %1, bad checksum or form %2, NAK %3, "
                       "wrong length %4")
            .arg(stats.faults[int(ReplyFault::NoReply)])
            .arg(stats.faults[int(ReplyFault::BadFrame)])
            .arg(stats.faults[int(ReplyFault::Nak)])
            .arg(stats.faults[int(ReplyFault::WrongLength)]),
        t.Count() == 0
            ? QStringLiteral("turnaround: no reply came")
            : QStringLiteral("turnaround: min %1 ms, median %2 ms, max %3 ms over %4 replies")
                  .arg(MsText(t.MinUs()), MsText(t.MedianUs()), MsText(t.MaxUs()))
                  .arg(t.Count()),
        QStringLiteral("answer time %1 ms; probes %2; answers that came too early %3")
            .arg(stats.answerMs)
            .arg(stats.probes)
            .arg(stats.tooEarly),
    };
    if (!stats.lateNote.isEmpty())
        lines << stats.lateNote;
    if (stats.latencyTimerMs >= 0)
        lines << QStringLiteral("USB adapter latency timer %1 ms").arg(stats.latencyTimerMs);
    return lines;
}

QString TableScreen(const QString &title, const QVector<ValueRow> &rows, const QStringList &stats,
                    const QStringList &notes, const QString &moreRows, int width)
{
    const Cells header = {QStringLiteral("variable"), QStringLiteral("decimal"),
                          QStringLiteral("hex"),      QLatin1String(kBitsColumn),
                          QStringLiteral("state"),    QString()};
    std::array<int, kColumns> widths {};
    for (int c = 0; c < kColumns; ++c)
        widths[c] = header[c].size();
    for (const ValueRow &r : rows) {
        const Cells cells = CellsOf(r);
        for (int c = 0; c < kColumns; ++c)
            widths[c] = qMax(widths[c], cells[c].size());
    }
    QStringList lines {title, QString(), Joined(header, widths)};
    for (const ValueRow &r : rows)
        lines << Joined(CellsOf(r), widths);
    if (!moreRows.isEmpty())
        lines << moreRows;
    lines << QString();
    lines += stats;
    lines += notes;
    QString screen = QLatin1String(kCursorHome);
    for (const QString &line : lines)
        screen += (width > 0 ? line.left(width) : line) + QLatin1String(kClearToLineEnd)
                  + QLatin1Char('\n');
    return screen + QLatin1String(kClearBelow);
}

}  // namespace fxhost

#include "host/output.h"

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
    return QStringLiteral("requests %1  replies/s %2  retries %3  give-ups %4  pass %5 ms")
        .arg(stats.requests)
        .arg(repliesPerSecond, 0, 'f', 1)
        .arg(stats.retries)
        .arg(stats.giveUps)
        .arg(stats.passes > 0 ? QString::number(double(stats.lastPassUs) / 1000, 'f', 1)
                              : QStringLiteral("-"));
}

QString TableScreen(const QString &title, const QVector<ValueRow> &rows, const QString &stats,
                    const QStringList &notes)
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
    lines << QString() << stats;
    lines += notes;
    QString screen = QLatin1String(kCursorHome);
    for (const QString &line : lines)
        screen += line + QLatin1String(kClearToLineEnd) + QLatin1Char('\n');
    return screen + QLatin1String(kClearBelow);
}

}  // namespace fxhost

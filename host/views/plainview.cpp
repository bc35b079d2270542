// SPDX-License-Identifier: MIT
#include "host/views/plainview.h"

namespace fxhost {

void PlainView::ShowWrite(const WriteJob &, WriteOutcome, const QString &report)
{
    std::fprintf(setup_.out, "%s\n", qPrintable(report));
    std::fflush(setup_.out);
}

void PlainView::ShowReadings(const LiveSnapshot &s)
{
    for (const QString &line : PlainLines(Rows(s)))
        std::fprintf(setup_.out, "%s\n", qPrintable(line));
    std::fflush(setup_.out);
}

// Plain output starts with values: its first rate counts from here.
bool PlainView::StartLive(qint64 nowUs)
{
    stats_.Start(nowUs);
    return false;
}

bool PlainView::Draw(const LiveSnapshot &s)
{
    const QStringList statsLines = stats_.LinesFor(s.stats, s.nowUs);
    std::fprintf(setup_.out, "# %s\n", qPrintable(statsLines.join(QStringLiteral("  "))));
    for (const QString &line : PlainLines(Rows(s)))
        std::fprintf(setup_.out, "%s\n", qPrintable(line));
    std::fflush(setup_.out);
    return !std::ferror(setup_.out);
}

QVector<ValueRow> PlainView::Rows(const LiveSnapshot &s) const
{
    QVector<ValueRow> rows;
    for (int i = 0; i < setup_.variables.size(); ++i)
        rows += RowsOf(setup_.variables[i], s.values[i], s.states[i], s.readUs.value(i, -1));
    return rows;
}

}  // namespace fxhost

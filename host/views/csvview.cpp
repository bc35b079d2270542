// SPDX-License-Identifier: MIT
#include "host/views/csvview.h"

#include "host/log/log.h"
#include "host/views/scriptoutput.h"

namespace fxhost {

void CsvView::ShowWrite(const WriteJob &, WriteOutcome outcome, const QString &report)
{
    LogLine(setup_.err, outcome == WriteOutcome::Finished ? LogLevel::Info : LogLevel::Warning,
            report);
}

void CsvView::ShowReadings(const LiveSnapshot &s)
{
    std::fprintf(setup_.out, "%s\n", qPrintable(CsvHeader()));
    PrintRows(s);
    std::fflush(setup_.out);
}

bool CsvView::Draw(const LiveSnapshot &s)
{
    if (!headerWritten_)
        std::fprintf(setup_.out, "%s\n", qPrintable(CsvHeader()));
    headerWritten_ = true;
    PrintRows(s);
    std::fflush(setup_.out);
    return !std::ferror(setup_.out);
}

void CsvView::PrintRows(const LiveSnapshot &s)
{
    const double timeS = SecondsSince(setup_.startUs, s.nowUs);
    for (int i = 0; i < setup_.variables.size(); ++i) {
        const QStringList rows = CsvRows(timeS, setup_.variables[i], s.values[i], s.states[i],
                                         s.readUs.value(i, -1));
        for (const QString &row : rows)
            std::fprintf(setup_.out, "%s\n", qPrintable(row));
    }
}

}  // namespace fxhost

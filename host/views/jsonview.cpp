#include "host/views/jsonview.h"

#include "host/views/scriptoutput.h"

#include <QJsonArray>

namespace fxhost {

void JsonView::ShowWrite(const WriteJob &job, WriteOutcome outcome, const QString &)
{
    std::fprintf(setup_.out, "%s\n", qPrintable(JsonLine(WriteObject(job, outcome))));
    std::fflush(setup_.out);
}

void JsonView::ShowReadings(const LiveSnapshot &s)
{
    for (int i = 0; i < setup_.variables.size(); ++i) {
        const QJsonObject v = VariableObject(setup_.variables[i], s.values[i], s.states[i]);
        std::fprintf(setup_.out, "%s\n", qPrintable(JsonLine(v)));
    }
    std::fflush(setup_.out);
}

bool JsonView::Draw(const LiveSnapshot &s)
{
    QJsonArray readings;
    for (int i = 0; i < setup_.variables.size(); ++i)
        readings.append(VariableObject(setup_.variables[i], s.values[i], s.states[i]));
    const QJsonObject pass {{QStringLiteral("time"), SecondsSince(setup_.startUs, s.nowUs)},
                            {QStringLiteral("variables"), readings},
                            {QStringLiteral("stats"), StatsObject(s.stats)}};
    std::fprintf(setup_.out, "%s\n", qPrintable(JsonLine(pass)));
    std::fflush(setup_.out);
    return !std::ferror(setup_.out);
}

}  // namespace fxhost

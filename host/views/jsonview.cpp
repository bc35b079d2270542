// SPDX-License-Identifier: MIT
#include "host/views/jsonview.h"

#include "host/views/scriptoutput.h"

#include <QJsonArray>

namespace fxhost {

void JsonView::ShowWrite(const WriteJob &job, WriteOutcome outcome, const QString &)
{
    std::fprintf(setup_.out, "%s\n", qPrintable(JsonLine(WriteObject(job, outcome))));
    std::fflush(setup_.out);
}

// A variable that is current has no read time: its line stays as it was.
QJsonObject JsonView::Reading(const LiveSnapshot &s, int i) const
{
    const qint64 readUs = s.readUs.value(i, -1);
    QJsonObject o = VariableObject(setup_.variables[i], s.values[i], s.states[i], readUs);
    if (s.states[i] == VarState::NotCurrent)
        AddReadTime(&o, readUs, s.nowUs, setup_.toEpochUs);
    return o;
}

void JsonView::ShowReadings(const LiveSnapshot &s)
{
    for (int i = 0; i < setup_.variables.size(); ++i)
        std::fprintf(setup_.out, "%s\n", qPrintable(JsonLine(Reading(s, i))));
    std::fflush(setup_.out);
}

bool JsonView::Draw(const LiveSnapshot &s)
{
    QJsonArray readings;
    for (int i = 0; i < setup_.variables.size(); ++i)
        readings.append(Reading(s, i));
    const QJsonObject pass {{QStringLiteral("time"), SecondsSince(setup_.startUs, s.nowUs)},
                            {QStringLiteral("variables"), readings},
                            {QStringLiteral("stats"), StatsObject(s.stats)}};
    std::fprintf(setup_.out, "%s\n", qPrintable(JsonLine(pass)));
    std::fflush(setup_.out);
    return !std::ferror(setup_.out);
}

}  // namespace fxhost

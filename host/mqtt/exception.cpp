// SPDX-License-Identifier: MIT
#include "host/mqtt/exception.h"

#include <cmath>

namespace fxhost {

// Keeps for each variable what was last published and compares new readings with it; Due only
// asks, so the caller must call Published after each report, or the same change stays due.
ExceptionFilter::ExceptionFilter(const QVector<double> &deadbands, qint64 heartbeatUs)
    : deadbands_(deadbands), heartbeatUs_(heartbeatUs), last_(deadbands.size())
{
}

bool ExceptionFilter::Moved(int i, const QVector<qint64> &values) const
{
    const QVector<qint64> &before = last_[i].values;
    if (before.size() != values.size())
        return true;
    for (int e = 0; e < values.size(); ++e) {
        // Strictly more: with a deadband of 2 and 10 published last, 12 is held back and 13 goes
        // out. A deadband of 0 lets any change through.
        if (std::fabs(double(values[e]) - double(before[e])) > deadbands_[i])
            return true;
    }
    return false;
}

bool ExceptionFilter::Due(int i, const QVector<qint64> &values, VarState state, qint64 nowUs) const
{
    const Last &l = last_[i];
    return !l.any || l.state != state || nowUs - l.atUs >= heartbeatUs_ || Moved(i, values);
}

void ExceptionFilter::Published(int i, const QVector<qint64> &values, VarState state, qint64 nowUs)
{
    last_[i] = {true, values, state, nowUs};
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
#include "host/exchange/histogram.h"

#include <cmath>

namespace fxhost {

void Histogram::Add(qint64 us)
{
    if (bins_.isEmpty())
        bins_.fill(0, kBins);
    const qint64 d = qBound(qint64(0), us, qint64(kBins - 1));
    bins_[int(d)]++;
    count_++;
    max_ = qMax(max_, qMax<qint64>(us, 0));
}

qint64 Histogram::Quantile(double q) const
{
    if (count_ == 0)
        return 0;
    const qint64 wanted = qMax<qint64>(1, qint64(std::ceil(q * double(count_))));
    qint64 seen = 0;
    for (int d = 0; d < bins_.size(); ++d) {
        seen += bins_[d];
        if (seen >= wanted)
            return d;
    }
    return kBins - 1;
}

QString HostTurnaroundLine(const Histogram &h)
{
    return QStringLiteral("host turnaround: %1 exchanges, median %2 us, p99 %3 us, max %4 us")
        .arg(h.Count())
        .arg(h.Quantile(0.5))
        .arg(h.Quantile(0.99))
        .arg(h.Max());
}

}  // namespace fxhost

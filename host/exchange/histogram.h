// SPDX-License-Identifier: MIT
// Durations in whole microseconds, counted in bins of one microsecond, so that
// the median and the p99 of a long run come out exact without keeping every
// sample; the longest is kept as it was.
#ifndef FXHOST_HISTOGRAM_H
#define FXHOST_HISTOGRAM_H

#include <QString>
#include <QVector>

namespace fxhost {

class Histogram {
public:
    void Add(qint64 us);
    qint64 Count() const { return count_; }
    // The smallest duration that at least the fraction q of the samples do
    // not exceed (q 0.5: the median); 0 without samples. Beyond the last bin
    // (kBins - 1 us) it says kBins - 1.
    qint64 Quantile(double q) const;
    qint64 Max() const { return max_; }

    static constexpr int kBins = 20000;

private:
    QVector<quint32> bins_;  // allocated with the first sample
    qint64 count_ = 0;
    qint64 max_ = 0;
};

// "host turnaround: 1200 exchanges, median 9 us, p99 25 us, max 180 us"
QString HostTurnaroundLine(const Histogram &h);

}  // namespace fxhost

#endif

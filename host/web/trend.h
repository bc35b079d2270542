// SPDX-License-Identifier: MIT
// What the trend chart draws, kept by fxhost so that a page loaded later
// shows the last ten minutes too: one point per sample for each of at most
// kMaxSeries rows, kept in rings of a fixed size. Memory is bounded by
// kMaxSeries x kMaxPoints numbers (about 3 MB), whatever the run's length.
#ifndef FXHOST_TREND_H
#define FXHOST_TREND_H

#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <vector>

namespace fxhost {

class TrendHistory {
public:
    static constexpr int kMaxSeries = 64;
    static constexpr int kMaxPoints = 6000;
    static constexpr qint64 kSpanMs = 600000;  // ten minutes

    // Samples at the refresh interval, but no closer than the span allows
    // with kMaxPoints (100 ms).
    explicit TrendHistory(int intervalMs);
    static qint64 SampleMs(int intervalMs);
    int Capacity() const { return capacity_; }

    // The rows followed, by name; only the first kMaxSeries are kept.
    void SetSeries(const QStringList &names);
    int SeriesCount() const { return int(names_.size()); }
    // A sample at epoch millisecond tMs: one value per series, NaN for none
    // (a row not read). False when it came too soon after the last one kept.
    bool Add(qint64 tMs, const std::vector<double> &values);
    int Size() const { return size_; }

    // {"names":[...],"t":[ms...],"values":[[...],...]}, oldest first; a
    // missing value is null.
    QJsonObject Json() const;

private:
    qint64 sampleMs_;
    int capacity_;
    QStringList names_;
    std::vector<qint64> times_;
    std::vector<std::vector<double>> values_;  // per series, a ring like times_
    int head_ = 0;  // where the next sample goes
    int size_ = 0;
    qint64 lastMs_ = 0;
};

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
#include "host/web/trend.h"

#include <QJsonArray>

#include <algorithm>

namespace fxhost {

qint64 TrendHistory::SampleMs(int intervalMs)
{
    return std::max<qint64>(intervalMs, kSpanMs / kMaxPoints);
}

TrendHistory::TrendHistory(int intervalMs)
    : sampleMs_(SampleMs(intervalMs)),
      capacity_(int(std::min<qint64>(kMaxPoints, (kSpanMs + sampleMs_ - 1) / sampleMs_)))
{
    times_.assign(size_t(capacity_), 0);
}

void TrendHistory::SetSeries(const QStringList &names)
{
    names_ = names.mid(0, kMaxSeries);
    values_.assign(size_t(names_.size()), std::vector<double>(size_t(capacity_), NAN));
    head_ = size_ = 0;
    lastMs_ = 0;
}

bool TrendHistory::Add(qint64 tMs, const std::vector<double> &values)
{
    // A little early is still on time: the refresh itself jitters.
    if (size_ > 0 && tMs - lastMs_ < sampleMs_ * 3 / 4)
        return false;
    lastMs_ = tMs;
    times_[size_t(head_)] = tMs;
    for (size_t s = 0; s < values_.size(); ++s)
        values_[s][size_t(head_)] = s < values.size() ? values[s] : NAN;
    head_ = (head_ + 1) % capacity_;
    size_ = std::min(size_ + 1, capacity_);
    return true;
}

QJsonObject TrendHistory::Json() const
{
    const int first = (head_ - size_ + capacity_) % capacity_;
    QJsonArray times;
    for (int i = 0; i < size_; ++i)
        times.append(double(times_[size_t((first + i) % capacity_)]));
    QJsonArray all;
    for (const std::vector<double> &ring : values_) {
        QJsonArray series;
        for (int i = 0; i < size_; ++i) {
            const double v = ring[size_t((first + i) % capacity_)];
            series.append(std::isnan(v) ? QJsonValue() : QJsonValue(v));
        }
        all.append(series);
    }
    return {{QStringLiteral("names"), QJsonArray::fromStringList(names_)},
            {QStringLiteral("t"), times},
            {QStringLiteral("values"), all}};
}

}  // namespace fxhost

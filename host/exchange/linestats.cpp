// SPDX-License-Identifier: MIT
#include "host/exchange/linestats.h"

#include "host/line/linechars.h"

#include <cmath>

namespace fxhost {
namespace {

constexpr double kBucketRatio = 1.01;
// 1 us to well past a minute.
constexpr int kBuckets = 1900;

int BucketOf(qint64 us)
{
    if (us <= 1)
        return 0;
    const int b = int(std::log(double(us)) / std::log(kBucketRatio));
    return qBound(0, b, kBuckets - 1);
}

}  // namespace

ReplyFault FaultOf(const QByteArray &reply, int replyLength)
{
    if (reply.isEmpty())
        return ReplyFault::NoReply;
    if (reply.size() == 1 && reply.at(0) == kNak)
        return ReplyFault::Nak;
    if (reply.size() != replyLength)
        return ReplyFault::WrongLength;
    return ReplyFault::BadFrame;
}

Turnarounds::Turnarounds() : buckets_(kBuckets, 0), sums_(kBuckets, 0)
{
}

void Turnarounds::Add(qint64 us)
{
    us = qMax<qint64>(0, us);
    minUs_ = count_ == 0 ? us : qMin(minUs_, us);
    maxUs_ = count_ == 0 ? us : qMax(maxUs_, us);
    ++count_;
    const size_t b = size_t(BucketOf(us));
    ++buckets_[b];
    sums_[b] += us;
    sumUs_ += us;
    for (int i = kTurnaroundBounds - 1; i >= 0 && us <= kTurnaroundBoundsUs[i]; --i)
        ++atMost_[i];
}

qint64 Turnarounds::MedianUs() const
{
    if (count_ == 0)
        return 0;
    const qint64 half = (count_ + 1) / 2;
    qint64 seen = 0;
    for (size_t b = 0; b < buckets_.size(); ++b) {
        seen += buckets_[b];
        if (seen >= half)
            return sums_[b] / buckets_[b];
    }
    return maxUs_;
}

qint64 Turnarounds::QuantileUs(double q) const
{
    if (count_ == 0)
        return 0;
    const qint64 reach = qBound<qint64>(1, qint64(std::ceil(q * double(count_))), count_);
    qint64 seen = 0;
    for (size_t b = 0; b < buckets_.size(); ++b) {
        seen += buckets_[b];
        if (seen >= reach)
            return sums_[b] / buckets_[b];
    }
    return maxUs_;
}

std::vector<Turnarounds::Bin> Turnarounds::Bins(int wanted) const
{
    std::vector<Bin> bins;
    if (count_ == 0 || wanted < 1)
        return bins;
    const double low = double(qMax<qint64>(1, minUs_));
    const double ratio = std::pow(double(qMax<qint64>(1, maxUs_)) / low, 1.0 / wanted);
    for (int i = 0; i < wanted; ++i) {
        const qint64 from = i == 0 ? minUs_ : qint64(std::llround(low * std::pow(ratio, i)));
        const qint64 to = i == wanted - 1 ? maxUs_
                                          : qint64(std::llround(low * std::pow(ratio, i + 1)));
        bins.push_back({from, to, 0});
    }
    // Each bucket counts where its mean falls, so the counts add up.
    for (size_t b = 0; b < buckets_.size(); ++b) {
        if (buckets_[b] == 0)
            continue;
        const qint64 mean = sums_[b] / buckets_[b];
        size_t i = 0;
        while (i + 1 < bins.size() && mean >= bins[i].toUs)
            ++i;
        bins[i].count += buckets_[b];
    }
    return bins;
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
// What the line did, for the statistics: why replies failed, and how long the
// controller took to answer.
#ifndef FXHOST_LINESTATS_H
#define FXHOST_LINESTATS_H

#include <QByteArray>

#include <vector>

namespace fxhost {

enum class ReplyFault { NoReply, BadFrame, Nak, WrongLength };
constexpr int kReplyFaultKinds = 4;

// Why a reply that DataCom did not take failed: nothing came, a lone NAK,
// another length than expected, or the right length with a bad checksum or
// form.
ReplyFault FaultOf(const QByteArray &reply, int replyLength);

// Turnaround times (request sent to reply complete): exact minimum and
// maximum; the median is the mean of the bucket it falls in, buckets 1 %
// wide, so a run of any length keeps the same small table and the median is
// exact while no two samples share a bucket.
// Fixed bounds, 1 ms to 5 s, below which the samples are counted exactly (the
// buckets of a metrics histogram).
constexpr qint64 kTurnaroundBoundsUs[] = {1000,   2000,   5000,   10000,   20000,   50000,
                                          100000, 200000, 500000, 1000000, 2000000, 5000000};
constexpr int kTurnaroundBounds = int(sizeof kTurnaroundBoundsUs / sizeof kTurnaroundBoundsUs[0]);

class Turnarounds {
public:
    Turnarounds();
    void Add(qint64 us);
    qint64 Count() const { return count_; }
    qint64 MinUs() const { return minUs_; }
    qint64 MaxUs() const { return maxUs_; }
    qint64 MedianUs() const;
    // The mean of the bucket the fraction q of the samples reaches (0.5:
    // MedianUs, 0.99: the p99).
    qint64 QuantileUs(double q) const;
    // The samples in `wanted` ranges of equal ratio from MinUs to MaxUs, for
    // a histogram; empty without samples.
    struct Bin {
        qint64 fromUs;
        qint64 toUs;
        qint64 count;
    };
    std::vector<Bin> Bins(int wanted) const;
    // The samples at or below kTurnaroundBoundsUs[bound], exactly.
    qint64 AtMost(int bound) const { return atMost_[bound]; }
    qint64 SumUs() const { return sumUs_; }

private:
    // Not implicitly shared: a copy handed to the drawing thread must not
    // share the table the exchange thread goes on filling in place.
    std::vector<qint64> buckets_;
    std::vector<qint64> sums_;
    qint64 count_ = 0;
    qint64 minUs_ = 0;
    qint64 maxUs_ = 0;
    qint64 sumUs_ = 0;
    qint64 atMost_[kTurnaroundBounds] = {};
};

}  // namespace fxhost

#endif

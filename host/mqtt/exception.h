// SPDX-License-Identifier: MIT
// Report by exception: a variable is published when its quality changes,
// when an element moved by more than its deadband from what was last
// published, or when it has gone unpublished for the heartbeat. A value that
// creeps by less than the deadband at a time is still published once it
// has crept past it, as the comparison is with the last one published.
#ifndef FXHOST_EXCEPTION_H
#define FXHOST_EXCEPTION_H

#include "host/exchange/results.h"

#include <QVector>

namespace fxhost {

class ExceptionFilter {
public:
    ExceptionFilter(const QVector<double> &deadbands, qint64 heartbeatUs);

    // Whether variable i is to be published now with these element values
    // (empty while it has none to show) and this quality. Its first report
    // always is.
    bool Due(int i, const QVector<qint64> &values, VarState state, qint64 nowUs) const;
    // It was handed to the broker's queue.
    void Published(int i, const QVector<qint64> &values, VarState state, qint64 nowUs);

private:
    struct Last {
        bool any = false;
        QVector<qint64> values;
        VarState state = VarState::Pending;
        qint64 atUs = 0;
    };
    bool Moved(int i, const QVector<qint64> &values) const;

    QVector<double> deadbands_;
    qint64 heartbeatUs_;
    QVector<Last> last_;
};

}  // namespace fxhost

#endif

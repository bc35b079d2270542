// SPDX-License-Identifier: MIT
// Writes from the page. The server's thread queues them and waits for their
// outcome within a bound; the exchange thread takes them between two steps,
// one at a time, and hands each to the driver. The driver calls back on the
// exchange thread, so the outcome reaches the waiting request from there.
#ifndef FXHOST_WEBWRITES_H
#define FXHOST_WEBWRITES_H

#include "host/driver/driverlib.h"
#include "host/exchange/writes.h"

#include <QJsonObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace fxhost {

struct WebWriteAnswer {
    int httpStatus = 0;
    QJsonObject body;  // as --json reports a write, or {"error": ...}
};

// {"device":"D100","value":1234}: the write it asks for, or false with why.
bool ParseWriteRequest(const QByteArray &body, WriteText *write, QString *error);

class WebWrites {
public:
    static constexpr int kMaxQueued = 16;

    WebWrites(const DriverApi &api, int language) : api_(api), language_(language) { }

    // Server thread: queues the write of `body` and waits at most waitMs for
    // its outcome (a write still out then is answered 504, and may land).
    WebWriteAnswer Submit(const QByteArray &body, int waitMs);
    // Exchange thread, between two steps: the outcome of the write out, or
    // the next one to the driver. Never waits.
    void Serve();
    // The run ends: whatever waits is answered.
    void Close();
    // How many writes came to each outcome, from any thread.
    void CountOutcomes(qint64 (&counts)[kWriteOutcomes]) const;

private:
    struct Pending {
        WriteJob job;
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        WebWriteAnswer answer;
    };
    static void Answer(Pending &p, int httpStatus, const QJsonObject &body);
    void Start(const std::shared_ptr<Pending> &p);

    const DriverApi &api_;
    int language_;
    std::mutex mutex_;
    std::deque<std::shared_ptr<Pending>> queue_;
    bool closed_ = false;
    std::shared_ptr<Pending> out_;  // exchange thread only: the write the driver has
    std::atomic<qint64> outcomes_[kWriteOutcomes] = {};
    void Count(WriteOutcome outcome) { outcomes_[int(outcome)].fetch_add(1); }
};

}  // namespace fxhost

#endif

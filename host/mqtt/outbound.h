// SPDX-License-Identifier: MIT
// The messages on their way to the broker. The exchange thread and the
// client's thread put them in and never wait; the gateway's sender takes
// them out in order and hands each to the client, waiting there as long as
// the broker is away or slow. Bounded in messages and bytes: when full, the
// oldest go first, and are counted.
#ifndef FXHOST_OUTBOUND_H
#define FXHOST_OUTBOUND_H

#include "host/mqtt/encoding.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace fxhost {

class Outbound {
public:
    Outbound(int maxMessages, qint64 maxBytes) : maxMessages_(maxMessages), maxBytes_(maxBytes) { }

    // Never waits.
    void Push(MqttMessage message);
    // The oldest message, waiting at most waitMs for one; false when none
    // came or the queue is closed and empty.
    bool Front(MqttMessage *message, int waitMs);
    // The front message was sent: it goes.
    void PopFront();
    // Wakes the taker; nothing more is put in.
    void Close();
    bool Empty() const;
    qint64 Size() const;

    qint64 Dropped() const { return dropped_.load(); }

private:
    const int maxMessages_;
    const qint64 maxBytes_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<MqttMessage> queue_;
    qint64 bytes_ = 0;
    bool closed_ = false;
    // The front is being sent: it stays until PopFront, and is not dropped.
    bool frontTaken_ = false;
    std::atomic<qint64> dropped_ {0};
};

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
#include "host/mqtt/outbound.h"

#include <chrono>

namespace fxhost {
namespace {

// Hands messages from the threads that call Push to one taker, which calls Front, sends its copy
// and then calls PopFront. One mutex guards the queue, its byte total and the flags, and
// frontTaken_ keeps Push from dropping a message between those two calls.
qint64 SizeOf(const MqttMessage &m)
{
    return m.topic.size() + m.payload.size();
}

}  // namespace

void Outbound::Push(MqttMessage message)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            return;
        bytes_ += SizeOf(message);
        queue_.push_back(std::move(message));
        // The one being sent is not the client's to lose half-way.
        const size_t keep = frontTaken_ ? 1 : 0;
        // Stops at the new message and the one taken, so a message larger than maxBytes_ by itself
        // is still queued.
        while (queue_.size() > keep + 1
               && (int(queue_.size()) > maxMessages_ || bytes_ > maxBytes_)) {
            const auto oldest = queue_.begin() + qint64(keep);
            bytes_ -= SizeOf(*oldest);
            queue_.erase(oldest);
            dropped_.fetch_add(1);
        }
    }
    wake_.notify_one();
}

bool Outbound::Front(MqttMessage *message, int waitMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(waitMs),
                   [&] { return closed_ || !queue_.empty(); });
    // Closing does not discard what is queued: messages are still given out until none is left.
    if (queue_.empty())
        return false;
    *message = queue_.front();
    frontTaken_ = true;
    return true;
}

void Outbound::PopFront()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty())
        return;
    bytes_ -= SizeOf(queue_.front());
    queue_.pop_front();
    frontTaken_ = false;
}

void Outbound::Close()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

qint64 Outbound::Size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return qint64(queue_.size());
}

bool Outbound::Empty() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty();
}

}  // namespace fxhost

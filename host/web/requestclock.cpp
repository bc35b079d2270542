// SPDX-License-Identifier: MIT
#include "host/web/requestclock.h"

#include <sys/socket.h>

namespace fxhost {

namespace {

// Shuts down connections that have waited longer than limit_ without being answered. Opened starts
// a connection's time, Answering suspends it, Waiting starts it afresh and Closed forgets it,
// while the Sweep thread looks through them about every 200 ms. One mutex guards the table and the
// stop flag. Closed must come before the descriptor is closed, or a sweep could shut down a new
// socket that got the same number.
constexpr std::chrono::milliseconds kSweepEvery {200};

}  // namespace

void RequestClock::Start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Start must not assign over a running std::thread, which would terminate the
    // program.
    if (thread_.joinable())
        return;
    stopping_ = false;
    thread_ = std::thread([this] { Sweep(); });
}

void RequestClock::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    // Joined after the lock is released: Sweep needs the mutex to wake and see stopping_, so
    // holding it here would deadlock.
    if (thread_.joinable())
        thread_.join();
}

void RequestClock::Opened(const void *connection, int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry &e = open_[connection];
    e.fd = fd;
    e.since = Clock::now();
}

void RequestClock::Answering(const void *connection)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = open_.find(connection);
    if (it != open_.end())
        it->second.answering = true;
}

void RequestClock::Waiting(const void *connection)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = open_.find(connection);
    if (it != open_.end()) {
        it->second.answering = false;
        it->second.since = Clock::now();
    }
}

void RequestClock::Closed(const void *connection)
{
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(connection);
}

int RequestClock::Open() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(open_.size());
}

void RequestClock::Sweep()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // The wait releases the mutex, which lets the other methods in; an early wake only means
        // an extra look.
        wake_.wait_for(lock, kSweepEvery);
        const Clock::time_point late = Clock::now() - limit_;
        for (auto &item : open_) {
            Entry &e = item.second;
            if (e.answering || e.cut || e.since > late)
                continue;
            // The server's own thread for it sees the end and closes it;
            // the socket is still its own, as Closed() has not come.
            shutdown(e.fd, SHUT_RDWR);
            // The entry stays until Closed, and the flag keeps later sweeps from shutting it down
            // again.
            e.cut = true;
        }
    }
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
// How long a web client may take to bring a request. From the moment it
// connects, or the end of its last answer, it has the limit to send the
// whole head and body; one that dribbles slower is cut off, so that a few
// slow clients cannot hold every connection the server has. A connection
// being answered (a push stream, a write waiting for the controller) is
// not timed: the server's own time-outs bound that.
#ifndef FXHOST_REQUESTCLOCK_H
#define FXHOST_REQUESTCLOCK_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace fxhost {

class RequestClock {
public:
    using Clock = std::chrono::steady_clock;

    explicit RequestClock(std::chrono::milliseconds limit) : limit_(limit) { }
    ~RequestClock() { Stop(); }
    RequestClock(const RequestClock &) = delete;
    RequestClock &operator=(const RequestClock &) = delete;

    // The thread that looks for late clients, a few times a second.
    void Start();
    void Stop();

    // `connection` names one for as long as it is open, on the socket `fd`.
    void Opened(const void *connection, int fd);
    void Answering(const void *connection);
    void Waiting(const void *connection);  // the answer is out: a next request may come
    void Closed(const void *connection);
    int Open() const;

private:
    struct Entry {
        int fd = -1;
        Clock::time_point since;
        bool answering = false;
        bool cut = false;
    };
    void Sweep();

    const std::chrono::milliseconds limit_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<const void *, Entry> open_;
    std::thread thread_;
    bool stopping_ = false;
};

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
// The far end of a pseudo-terminal, driven by the test: fxhost opens Path(),
// the test's thread holds the master. About every millisecond what came is
// handed to `react` with the time, and what it returns goes out once due; a
// device that talks unasked does so from the same call. The slave is held
// open as well, raw and 8N1, so that the line outlives fxhost's opens and
// keeps the format a pty has when nobody changes it.
#ifndef FX_TESTS_FAR_END_H
#define FX_TESTS_FAR_END_H

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fxtest {

class FarEnd {
public:
    struct Out {
        int64_t dueUs;  // on the clock `react` is given
        std::string bytes;
    };
    // `came` is often empty: the call is also the device's tick.
    using React = std::function<std::vector<Out>(const std::string &came, int64_t nowUs)>;

    explicit FarEnd(React react) : react_(std::move(react))
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        path_ = QString::fromLocal8Bit(ptsname(master_));
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        termios t {};
        if (slave_ < 0 || tcgetattr(slave_, &t) != 0)
            return;
        cfmakeraw(&t);
        cfsetspeed(&t, B9600);
        if (tcsetattr(slave_, TCSANOW, &t) != 0)
            return;
        ready_ = true;
        thread_ = std::thread([this] { Run(); });
    }
    ~FarEnd()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int fd : {slave_, master_}) {
            if (fd >= 0)
                close(fd);
        }
    }
    FarEnd(const FarEnd &) = delete;
    FarEnd &operator=(const FarEnd &) = delete;

    bool Ready() const { return ready_; }
    const QString &Path() const { return path_; }

private:
    void Run()
    {
        const auto start = std::chrono::steady_clock::now();
        auto now = [start] {
            return int64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
        };
        std::vector<Out> queued;
        while (!stop_) {
            pollfd p {master_, POLLIN, 0};
            std::string came;
            if (poll(&p, 1, 1) > 0 && (p.revents & POLLIN)) {
                char buffer[512];
                const ssize_t n = read(master_, buffer, sizeof buffer);
                if (n > 0)
                    came.assign(buffer, size_t(n));
            }
            for (Out &o : react_(came, now()))
                queued.push_back(std::move(o));
            // In the order they fall due; equal times in the order given.
            std::stable_sort(queued.begin(), queued.end(),
                             [](const Out &a, const Out &b) { return a.dueUs < b.dueUs; });
            const int64_t t = now();
            auto due = queued.begin();
            for (; due != queued.end() && due->dueUs <= t; ++due) {
                if (write(master_, due->bytes.data(), due->bytes.size()) < 0)
                    break;
            }
            queued.erase(queued.begin(), due);
        }
    }

    React react_;
    int master_ = -1;
    int slave_ = -1;
    QString path_;
    bool ready_ = false;
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

}  // namespace fxtest

#endif

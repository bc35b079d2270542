#include "sim/serialline.h"
#include "sim/simulator.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <deque>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace fxsim {
namespace {

// Longest wait of the loop when nothing is due: only bounds how long a lost
// wake-up could delay Stop().
constexpr int kIdleWaitMs = 1000;

}  // namespace

struct Server::Impl {
    Impl(Memory &m, const Options &o) : memory(m), options(o), session(m, o) { }

    Memory &memory;
    Options options;
    Session session;
    int fd = -1;
    int slaveFd = -1;
    std::string slavePath;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::atomic<bool> stopping {false};
    std::atomic<bool> answering {true};
    std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();

    // The reply being sent; under pacing it goes out one character time per byte.
    std::deque<Outgoing> queue;
    size_t sent = 0;
    int64_t startedUs = -1;
    uint64_t tick = 0;
    int64_t nextTickMs = kLiveTickMs;

    int64_t NowUs() const
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - epoch)
            .count();
    }

    void Queue(std::vector<Outgoing> replies)
    {
        for (Outgoing &o : replies)
            queue.push_back(std::move(o));
    }

    void ReadInput()
    {
        char buf[512];
        std::string input;
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            input.append(buf, static_cast<size_t>(n));
        if (!input.empty())
            Queue(session.Feed(input, NowUs() / 1000));
    }

    // Bytes of the head reply that should be on the line by now.
    size_t BytesDue(const Outgoing &o, int64_t nowUs) const
    {
        if (!options.pace)
            return o.bytes.size();
        const double chars = (nowUs - startedUs) / CharTimeUs(options.line) + 1;
        return std::min(o.bytes.size(), static_cast<size_t>(chars));
    }

    void WriteDue()
    {
        while (!queue.empty()) {
            const int64_t now = NowUs();
            Outgoing &head = queue.front();
            if (!answering || (startedUs < 0 && head.dueMs * 1000 > now)) {
                if (!answering)
                    queue.clear();
                return;
            }
            if (startedUs < 0)
                startedUs = now;
            const size_t due = BytesDue(head, now);
            if (due > sent) {
                const ssize_t n = write(fd, head.bytes.data() + sent, due - sent);
                // Nobody reads the line (or it is gone): the bytes are lost, as on a wire.
                sent = n < 0 ? head.bytes.size() : sent + static_cast<size_t>(n);
            }
            if (sent < head.bytes.size())
                return;
            queue.pop_front();
            sent = 0;
            startedUs = -1;
        }
    }

    void RunLive()
    {
        while (options.live && NowUs() / 1000 >= nextTickMs) {
            LiveTick(memory, ++tick);
            nextTickMs += kLiveTickMs;
        }
    }

    // Until the next thing to do, in whole milliseconds rounded up.
    int WaitMs() const
    {
        const int64_t now = NowUs();
        int64_t until = now + kIdleWaitMs * 1000;
        const int64_t gap = session.NextDeadlineMs();
        if (gap >= 0)
            until = std::min(until, gap * 1000);
        if (!queue.empty()) {
            const int64_t next = startedUs < 0
                                     ? queue.front().dueMs * 1000
                                     : startedUs
                                           + static_cast<int64_t>(sent * CharTimeUs(options.line));
            until = std::min(until, next);
        }
        if (options.live)
            until = std::min(until, nextTickMs * 1000);
        return static_cast<int>(std::max<int64_t>(0, (until - now + 999) / 1000));
    }

    void Run()
    {
        while (!stopping) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            const int wait = WaitMs();
            if (poll(fds, 2, wait) < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN)
                ReadInput();
            else if (fds[0].revents & (POLLHUP | POLLERR))
                poll(&fds[1], 1, std::max(wait, 10));  // no peer: do not spin
            Queue(session.Poll(NowUs() / 1000));
            RunLive();
            WriteDue();
        }
    }
};

Server::Server(Memory &memory, const Options &options) : impl_(new Impl(memory, options))
{
}

Server::~Server()
{
    Stop();
    for (int fd : {impl_->fd, impl_->slaveFd})
        if (fd >= 0)
            close(fd);
}

bool Server::OpenPty(std::string *error)
{
    if (impl_->fd >= 0) {
        *error = "already open";
        return false;
    }
    impl_->fd = OpenPseudoTerminal(impl_->options.line, &impl_->slavePath, &impl_->slaveFd, error);
    return impl_->fd >= 0;
}

bool Server::OpenDevice(const std::string &path, std::string *error)
{
    if (impl_->fd >= 0) {
        *error = "already open";
        return false;
    }
    impl_->fd = OpenSerialDevice(path, impl_->options.line, error);
    if (impl_->fd >= 0)
        impl_->slavePath = path;
    return impl_->fd >= 0;
}

std::string Server::SlavePath() const
{
    return impl_->slavePath;
}

bool Server::Start()
{
    if (impl_->fd < 0 || impl_->thread.joinable() || pipe(impl_->wake) != 0)
        return false;
    impl_->stopping = false;
    impl_->thread = std::thread([this] { impl_->Run(); });
    return true;
}

void Server::Stop()
{
    if (!impl_->thread.joinable())
        return;
    impl_->stopping = true;
    const char byte = 0;
    (void)!write(impl_->wake[1], &byte, 1);
    impl_->thread.join();
    close(impl_->wake[0]);
    close(impl_->wake[1]);
    impl_->wake[0] = impl_->wake[1] = -1;
}

void Server::SetAnswering(bool answering)
{
    impl_->answering = answering;
    impl_->session.SetAnswering(answering);
}

FaultCounts Server::Counts() const
{
    return impl_->session.Counts();
}

}  // namespace fxsim

// SPDX-License-Identifier: MIT
#include "sim/server.h"

#include "sim/endpoint.h"
#include "sim/linepacer.h"
#include "sim/live.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/session.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <poll.h>
#include <sys/timerfd.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace fxsim {
namespace {

// Longest wait of the loop when nothing is due: only bounds how long a lost
// wake-up could delay Stop().
constexpr int64_t kIdleWaitUs = 1000000;
// Without a peer on the line, poll reports a hang-up at once: wait this long.
constexpr int kNoPeerWaitMs = 10;

int64_t MonotonicUs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The server's clock: microseconds since it was made.
class MonotonicClock : public LineClock {
public:
    int64_t NowUs() const override { return MonotonicUs() - epochUs; }
    void WaitUntilUs(int64_t us) override
    {
        while (NowUs() < us) { }
    }

    const int64_t epochUs = MonotonicUs();
};

}  // namespace

// The loop: it waits on the line, the listener and a timer armed for the
// next thing due, and hands what comes to the session and the pacer.
struct Server::Impl {
    Impl(Memory &m, const Options &o)
        : memory(m), options(o), session(m, o), pacer(session, o, clock),
          endpoint(session, o, clock)
    {
    }

    Memory &memory;
    const Options options;
    MonotonicClock clock;
    Session session;
    LinePacer pacer;
    LineEndpoint endpoint;
    int wake[2] = {-1, -1};
    int timer = -1;
    std::thread thread;
    std::atomic<bool> stopping {false};
    std::atomic<bool> answering {true};
    std::atomic<bool> dropRequested {false};
    uint64_t tick = 0;
    int64_t nextTickUs = int64_t(kLiveTickMs) * 1000;

    int64_t NowUs() const { return clock.NowUs(); }

    // False when the line is gone: a device read that fails or ends.
    bool ReadInput()
    {
        bool failed = false;
        const std::string input = endpoint.ReadAll(&failed);
        const bool closed = endpoint.Tcp() && failed;
        if (!input.empty() && Heard(input)) {
            pacer.Take(input, NowUs());
            if (endpoint.HangUpIfDue())
                pacer.Forget();
        }
        if (closed)
            CloseClient("disconnected");
        return !failed || !endpoint.Device();
    }

    // When the host's end runs at another rate than the port, what it sends
    // is taken for noise, as a receiver at the wrong speed would take it.
    bool Heard(const std::string &input)
    {
        if (endpoint.HostAtRate(pacer.Line().baud))
            return true;
        const int64_t now = NowUs();
        session.NoteMisheard(input, now);
        return false;
    }

    void CloseClient(const char *why)
    {
        if (endpoint.CloseClient(why))
            pacer.Forget();
    }

    void DeviceHungUp()
    {
        endpoint.DeviceHungUp();
        pacer.Forget();
    }

    void WriteDue()
    {
        if (!answering || endpoint.LineFd() < 0)
            pacer.Discard();
        else
            pacer.WriteDue(endpoint);
    }

    void RunLive()
    {
        while (options.live && NowUs() >= nextTickUs) {
            LiveTick(memory, ++tick);
            nextTickUs += int64_t(kLiveTickMs) * 1000;
        }
    }

    // The next thing to do, on the server's clock.
    int64_t NextWakeUs() const
    {
        int64_t until = NowUs() + kIdleWaitUs;
        const int64_t gap = session.NextDeadlineUs();
        if (gap >= 0)
            until = std::min(until, gap);
        until = std::min({until, pacer.NextDueUs(), endpoint.ReopenDueUs()});
        if (options.live)
            until = std::min(until, nextTickUs);
        return until;
    }

    // An absolute deadline on the monotonic clock: no rounding, no drift.
    void ArmTimer(int64_t untilUs)
    {
        const int64_t at = clock.epochUs + untilUs;
        itimerspec due {};
        due.it_value.tv_sec = at / 1000000;
        due.it_value.tv_nsec = (at % 1000000) * 1000;
        timerfd_settime(timer, TFD_TIMER_ABSTIME, &due, nullptr);
    }

    void TakeWake(short revents)
    {
        char bytes[64];
        if (revents & POLLIN)
            (void)!read(wake[0], bytes, sizeof bytes);
        if (dropRequested.exchange(false))
            CloseClient("dropped");
    }

    void Run()
    {
        while (!stopping) {
            ArmTimer(NextWakeUs());
            pollfd fds[5] = {{endpoint.LineFd(), POLLIN, 0},
                             {timer, POLLIN, 0},
                             {wake[0], POLLIN, 0},
                             {endpoint.ListenerFd(), POLLIN, 0},
                             {endpoint.TurnedAwayFd(), POLLIN, 0}};
            if (poll(fds, 5, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                uint64_t expirations = 0;
                (void)!read(timer, &expirations, sizeof expirations);
            }
            TakeWake(fds[2].revents);
            if (fds[4].revents)
                endpoint.DrainTurnedAway();
            if (fds[3].revents & POLLIN)
                endpoint.AcceptClients();
            const short line = fds[0].revents;
            const bool lineUp = !(line & POLLIN) || ReadInput();
            // A hang-up comes with POLLIN, and reading then fails: the device
            // is waited for, not read again at once.
            if (endpoint.Device() && endpoint.LineFd() >= 0
                && (!lineUp || (line & (POLLHUP | POLLERR))))
                DeviceHungUp();
            else if ((line & POLLIN) == 0 && (line & (POLLHUP | POLLERR)) && endpoint.Tcp())
                CloseClient("disconnected");
            else if ((line & POLLIN) == 0 && (line & (POLLHUP | POLLERR)))
                poll(&fds[2], 1, kNoPeerWaitMs);  // no peer: do not spin
            endpoint.ReopenDevice(pacer.Line());
            pacer.Queue(session.Poll(NowUs()));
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
}

bool Server::Listen(const std::string &hostPort, std::string *error)
{
    return impl_->endpoint.Listen(hostPort, error);
}

std::string Server::ListenAddress() const
{
    return impl_->endpoint.ListenAddress();
}

void Server::DropClient()
{
    impl_->dropRequested = true;
    const char byte = 0;
    if (impl_->wake[1] >= 0)
        (void)!write(impl_->wake[1], &byte, 1);
}

bool Server::OpenPty(std::string *error)
{
    return impl_->endpoint.OpenPty(error);
}

bool Server::OpenDevice(const std::string &path, std::string *error)
{
    return impl_->endpoint.OpenDevice(path, error);
}

std::string Server::SlavePath() const
{
    return impl_->endpoint.SlavePath();
}

bool Server::Start()
{
    if (!impl_->endpoint.IsOpen() || impl_->thread.joinable())
        return false;
    impl_->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (impl_->timer < 0)
        return false;
    if (pipe(impl_->wake) != 0) {
        close(impl_->timer);
        impl_->timer = -1;
        return false;
    }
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
    for (int *fd : {&impl_->wake[0], &impl_->wake[1], &impl_->timer}) {
        close(*fd);
        *fd = -1;
    }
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

std::vector<LineRecord> Server::LineLog() const
{
    return impl_->pacer.Log();
}

}  // namespace fxsim

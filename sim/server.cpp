#include "sim/serialline.h"
#include "sim/simulator.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>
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
    int timer = -1;
    std::thread thread;
    std::atomic<bool> stopping {false};
    std::atomic<bool> answering {true};
    const int64_t epochUs = MonotonicUs();

    // The line model, times in microseconds since epochUs. Receiving: the
    // last byte read so far has arrived at rxFreeUs. Sending: the head reply
    // began at txStartUs (-1 while it waits), `sent` of its bytes are out,
    // and the line is free again at txFreeUs.
    int64_t rxFreeUs = 0;
    std::deque<Outgoing> queue;
    size_t sent = 0;
    int64_t txStartUs = -1;
    int64_t txFreeUs = 0;
    uint64_t tick = 0;
    int64_t nextTickUs = int64_t(kLiveTickMs) * 1000;

    mutable std::mutex logMutex;
    std::vector<LineRecord> log;
    LineRecord current;  // of the head reply
    int64_t requestReadUs = 0;
    bool awaitingRequest = true;

    int64_t NowUs() const { return MonotonicUs() - epochUs; }

    // Time of `chars` characters, rounded up: never earlier than the wire.
    int64_t CharsUs(size_t chars) const
    {
        return static_cast<int64_t>(std::ceil(double(chars) * CharTimeUs(options.line)));
    }

    void Queue(std::vector<Outgoing> replies)
    {
        for (Outgoing &o : replies)
            queue.push_back(std::move(o));
    }

    // Unpaced, bytes are taken as they are read. Paced, each is taken when it
    // has come over the wire: one character time after the one before it, or
    // after it was written when the line was idle. The session is fed ahead,
    // with those times, and answers at its own time after them.
    void Take(const std::string &input, int64_t now)
    {
        if (!options.pace) {
            Queue(session.Feed(input, now));
            return;
        }
        const int64_t start = std::max(now, rxFreeUs);
        for (size_t i = 0; i < input.size(); ++i)
            Queue(session.Feed(input.substr(i, 1), start + CharsUs(i + 1)));
        rxFreeUs = start + CharsUs(input.size());
    }

    void ReadInput()
    {
        char buf[512];
        std::string input;
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            input.append(buf, static_cast<size_t>(n));
        if (input.empty())
            return;
        const int64_t now = NowUs();
        if (awaitingRequest) {
            requestReadUs = now;
            awaitingRequest = false;
        }
        Take(input, now);
    }

    // When the head reply may begin.
    int64_t StartOf(const Outgoing &o) const
    {
        return options.pace ? std::max(o.dueUs, txFreeUs) : o.dueUs;
    }

    // Bytes of the head reply that should be on the line by now: under
    // pacing, a character is written when its last bit has gone out.
    size_t BytesDue(const Outgoing &o, int64_t now) const
    {
        if (!options.pace)
            return o.bytes.size();
        size_t due = sent;
        while (due < o.bytes.size() && txStartUs + CharsUs(due + 1) <= now)
            ++due;
        return due;
    }

    void Begin(const Outgoing &o)
    {
        txStartUs = StartOf(o);
        current = LineRecord();
        current.request = o.request;
        current.replyChars = static_cast<int>(o.bytes.size());
        current.requestReadUs = requestReadUs;
        current.takenUs = o.takenUs;
        current.dueUs = o.dueUs;
    }

    void Finish(const Outgoing &o, int64_t now)
    {
        txFreeUs = txStartUs + CharsUs(o.bytes.size());
        current.lastCharUs = now;
        if (options.logLine) {
            std::lock_guard<std::mutex> lock(logMutex);
            log.push_back(current);
        }
        awaitingRequest = true;
        queue.pop_front();
        sent = 0;
        txStartUs = -1;
    }

    void WriteDue()
    {
        while (!queue.empty()) {
            if (!answering) {
                queue.clear();
                sent = 0;
                txStartUs = -1;
                return;
            }
            const Outgoing &head = queue.front();
            if (txStartUs < 0) {
                if (StartOf(head) > NowUs())
                    return;
                Begin(head);
            }
            const size_t due = BytesDue(head, NowUs());
            if (due > sent) {
                const ssize_t n = write(fd, head.bytes.data() + sent, due - sent);
                if (sent == 0)
                    current.firstCharUs = NowUs();
                // Nobody reads the line (or it is gone): the bytes are lost, as on a wire.
                sent = n < 0 ? head.bytes.size() : sent + static_cast<size_t>(n);
            }
            if (sent < head.bytes.size())
                return;
            Finish(head, NowUs());
        }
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
        if (!queue.empty()) {
            until = std::min(until, txStartUs < 0 ? StartOf(queue.front())
                                                  : txStartUs + CharsUs(sent + 1));
        }
        if (options.live)
            until = std::min(until, nextTickUs);
        return until;
    }

    // An absolute deadline on the monotonic clock: no rounding, no drift.
    void ArmTimer(int64_t untilUs)
    {
        const int64_t at = epochUs + untilUs;
        itimerspec spec {};
        spec.it_value.tv_sec = at / 1000000;
        spec.it_value.tv_nsec = (at % 1000000) * 1000;
        timerfd_settime(timer, TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    void Run()
    {
        while (!stopping) {
            ArmTimer(NextWakeUs());
            pollfd fds[3] = {{fd, POLLIN, 0}, {timer, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (poll(fds, 3, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                uint64_t expirations = 0;
                (void)!read(timer, &expirations, sizeof expirations);
            }
            if (fds[0].revents & POLLIN)
                ReadInput();
            else if (fds[0].revents & (POLLHUP | POLLERR))
                poll(&fds[2], 1, kNoPeerWaitMs);  // no peer: do not spin
            Queue(session.Poll(NowUs()));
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
    if (impl_->fd < 0 || impl_->thread.joinable())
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
    std::lock_guard<std::mutex> lock(impl_->logMutex);
    return impl_->log;
}

}  // namespace fxsim

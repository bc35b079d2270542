#include "sim/server.h"

#include "net/tcp.h"
#include "sim/fragment.h"
#include "sim/live.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/serialline.h"
#include "sim/session.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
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
// A device whose other end hung up (socat ended, an adapter was pulled) is
// tried again this often: its path comes back when the peer does.
constexpr int64_t kReopenEveryUs = 100000;
// A wake-up may come tens of microseconds late on a busy machine. The last
// character of a reply is the one the host waits for, so for it the loop
// wakes this much early and waits out the rest on the clock.
constexpr int64_t kLastCharLeadUs = 50;

int64_t MonotonicUs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

std::string TextOf(const fxnet::Endpoint &e)
{
    return fxnet::EndpointText(e);
}

}  // namespace

struct Server::Impl {
    Impl(Memory &m, const Options &o)
        : memory(m), options(o), session(m, o), fragmenter(o.faults.seed)
    {
    }

    Memory &memory;
    Options options;
    Session session;
    int fd = -1;  // the line; in TCP mode the connected client, if any
    int slaveFd = -1;
    std::string slavePath;
    int listener = -1;  // TCP mode: where clients connect
    std::string client;  // address of the connected client
    int turnedAway = -1;  // TCP mode: a second client, told so, until it goes
    int wake[2] = {-1, -1};
    int timer = -1;
    std::thread thread;
    std::atomic<bool> stopping {false};
    std::atomic<bool> answering {true};
    std::atomic<bool> dropRequested {false};
    const int64_t epochUs = MonotonicUs();
    Fragmenter fragmenter;
    size_t pieceEnd = 0;  // --fragment: end of the piece of the head reply being sent
    int64_t nextPieceUs = 0;  // --fragment: no piece before this
    uint64_t requestsAtConnect = 0;
    bool hungUp = false;
    std::string devicePath;  // --device: opened again once its peer has hung up
    int64_t reopenUs = 0;  // while the device is closed: when to try it next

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

    // False when the line is gone: a device read that fails or ends.
    bool ReadInput()
    {
        char buf[512];
        std::string input;
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            input.append(buf, static_cast<size_t>(n));
        const bool failed = n == 0 || (errno != EAGAIN && errno != EINTR);
        const bool closed = listener >= 0 && failed;
        if (!input.empty() && Heard(input)) {
            const int64_t now = NowUs();
            if (awaitingRequest) {
                requestReadUs = now;
                awaitingRequest = false;
            }
            Take(input, now);
            HangUpIfDue();
        }
        if (closed)
            CloseClient("disconnected");
        return !failed || devicePath.empty();
    }

    // A pseudo-terminal carries bytes whatever speed either end is set to; a
    // wire does not. So when the host's end runs at another rate than the
    // port, what it sends is taken for noise, as a receiver at the wrong
    // speed would take it.
    bool Heard(const std::string &input)
    {
        if (slaveFd < 0 || fxserial::TerminalBaud(slaveFd) == options.line.baud)
            return true;
        const int64_t now = NowUs();
        session.NoteMisheard(input, now);
        return false;
    }

    // The port runs at a new rate from here on: the pacing follows it, and a
    // serial device is set to it.
    void SetRate(int baud)
    {
        if (baud == options.line.baud)
            return;
        options.line.baud = baud;
        std::string error;
        if (slaveFd < 0 && listener < 0 && !ApplyLineSettings(fd, options.line, &error))
            std::fprintf(stderr, "fxsim: %s\n", error.c_str());
    }

    // --hangup-after: the connection is closed instead of answering the
    // client's Nth request, once.
    void HangUpIfDue()
    {
        if (options.hangupAfter <= 0 || hungUp || fd < 0 || listener < 0
            || session.Counts().requests - requestsAtConnect < uint64_t(options.hangupAfter))
            return;
        hungUp = true;
        CloseClient("hung up on");
    }

    // A serial line cannot refuse a second talker; a TCP server can, and says why.
    void AcceptClients()
    {
        int c;
        while ((c = fxnet::AcceptTcp(listener)) >= 0) {
            const std::string peer = TextOf(fxnet::PeerEndpointOf(c));
            if (fd < 0) {
                fd = c;
                client = peer;
                requestsAtConnect = session.Counts().requests;
                std::fprintf(stderr, "fxsim: client %s connected\n", peer.c_str());
                continue;
            }
            const std::string busy = "fxsim: busy: serving " + client
                                     + "; one client at a time\r\n";
            (void)!fxnet::SendSome(c, busy.data(), busy.size());
            TurnAway(c);
            std::fprintf(stderr, "fxsim: refused %s: already serving %s\n", peer.c_str(),
                         client.c_str());
        }
    }

    // Closing at once, with a request of the client unread, would reset the
    // connection and lose the message; so the message is followed by the end
    // of the stream, and the socket is closed when the client has gone. One
    // at a time is kept: a client that stays makes room for the next.
    void TurnAway(int c)
    {
        fxnet::EndOutput(c);
        if (turnedAway >= 0)
            close(turnedAway);
        turnedAway = c;
    }

    void DrainTurnedAway()
    {
        char bytes[512];
        ssize_t n;
        while ((n = read(turnedAway, bytes, sizeof bytes)) > 0) { }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            close(turnedAway);
            turnedAway = -1;
        }
    }

    // Replies still queued were meant for this client, not for the next one.
    void CloseClient(const char *why)
    {
        if (listener < 0 || fd < 0)
            return;
        close(fd);
        fd = -1;
        std::fprintf(stderr, "fxsim: client %s %s\n", client.c_str(), why);
        client.clear();
        ForgetReplies();
    }

    void ForgetReplies()
    {
        queue.clear();
        sent = 0;
        txStartUs = -1;
        pieceEnd = 0;
        awaitingRequest = true;
    }

    // A hung-up terminal stays hung up on this descriptor, and poll reports
    // it at once, again and again; the peer that comes back (a new socat pair
    // behind the same link) is another terminal. So the device is closed and
    // its path opened again until that works.
    void DeviceHungUp()
    {
        close(fd);
        fd = -1;
        ForgetReplies();
        reopenUs = NowUs() + kReopenEveryUs;
        std::fprintf(stderr, "fxsim: %s: the other end hung up; waiting for it to return\n",
                     devicePath.c_str());
    }

    void ReopenDevice()
    {
        if (fd >= 0 || devicePath.empty() || NowUs() < reopenUs)
            return;
        reopenUs = NowUs() + kReopenEveryUs;
        std::string error;
        const int device = OpenSerialDevice(devicePath, options.line, &error);
        if (device < 0)
            return;
        pollfd p = {device, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) {
            close(device);
            return;
        }
        fd = device;
        std::fprintf(stderr, "fxsim: %s: the other end is back\n", devicePath.c_str());
    }

    ssize_t Put(const char *bytes, size_t size)
    {
        return listener >= 0 ? fxnet::SendSome(fd, bytes, size) : write(fd, bytes, size);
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

    // The bytes of the head reply to hand over now: all that are due, or
    // under --fragment the next piece once the whole of it is due.
    size_t BytesToSend(const Outgoing &head, int64_t now)
    {
        const size_t due = BytesDue(head, now);
        if (!options.fragment)
            return due;
        if (now < nextPieceUs)
            return sent;
        if (pieceEnd <= sent)
            pieceEnd = std::min(head.bytes.size(), sent + fragmenter.Next());
        return due >= pieceEnd ? pieceEnd : sent;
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
        // Pieces apart take longer than the wire.
        if (options.fragment)
            txFreeUs = std::max(txFreeUs, now);
        if (options.logLine) {
            std::lock_guard<std::mutex> lock(logMutex);
            log.push_back(current);
        }
        awaitingRequest = true;
        if (o.baudAfter)
            SetRate(o.baudAfter);
        queue.pop_front();
        sent = 0;
        txStartUs = -1;
        pieceEnd = 0;
    }

    // When only the last character of a paced reply is left: its time.
    int64_t LastCharUs(const Outgoing &o) const
    {
        return options.pace && !options.fragment && txStartUs >= 0 && sent + 1 == o.bytes.size()
                   ? txStartUs + CharsUs(o.bytes.size())
                   : -1;
    }

    void AwaitLastChar(const Outgoing &o) const
    {
        const int64_t at = LastCharUs(o);
        if (at < 0 || at - NowUs() > kLastCharLeadUs)
            return;
        while (NowUs() < at) { }
    }

    void WriteDue()
    {
        while (!queue.empty()) {
            if (!answering || fd < 0) {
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
            AwaitLastChar(head);
            const int64_t now = NowUs();
            const size_t due = BytesToSend(head, now);
            if (due > sent) {
                // Times as the characters are handed to the line: the write
                // may be preempted by whoever it wakes.
                if (sent == 0)
                    current.firstCharUs = now;
                if (due == head.bytes.size())
                    current.lastCharUs = now;
                const ssize_t n = Put(head.bytes.data() + sent, due - sent);
                // Nobody reads the line (or it is gone): the bytes are lost, as on a wire.
                sent = n < 0 ? head.bytes.size() : sent + static_cast<size_t>(n);
                if (options.fragment)
                    nextPieceUs = NowUs() + kFragmentGapUs;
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
            // The next byte (under --fragment: the last of the next piece) is due
            // when it has had its time on the line.
            const size_t last = options.fragment && pieceEnd > sent ? pieceEnd : sent + 1;
            int64_t next = txStartUs < 0 ? StartOf(queue.front()) : txStartUs + CharsUs(last);
            if (options.fragment)
                next = std::max(next, nextPieceUs);
            if (LastCharUs(queue.front()) >= 0)
                next -= kLastCharLeadUs;
            until = std::min(until, next);
        }
        if (options.live)
            until = std::min(until, nextTickUs);
        if (fd < 0 && !devicePath.empty())
            until = std::min(until, reopenUs);
        return until;
    }

    // An absolute deadline on the monotonic clock: no rounding, no drift.
    void ArmTimer(int64_t untilUs)
    {
        const int64_t at = epochUs + untilUs;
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
            pollfd fds[5] = {{fd, POLLIN, 0},
                             {timer, POLLIN, 0},
                             {wake[0], POLLIN, 0},
                             {listener, POLLIN, 0},
                             {turnedAway, POLLIN, 0}};
            if (poll(fds, 5, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                uint64_t expirations = 0;
                (void)!read(timer, &expirations, sizeof expirations);
            }
            TakeWake(fds[2].revents);
            if (fds[4].revents)
                DrainTurnedAway();
            if (fds[3].revents & POLLIN)
                AcceptClients();
            const short line = fds[0].revents;
            const bool lineUp = !(line & POLLIN) || ReadInput();
            // A hang-up comes with POLLIN, and reading then fails: the device
            // is waited for, not read again at once.
            if (!devicePath.empty() && fd >= 0 && (!lineUp || (line & (POLLHUP | POLLERR))))
                DeviceHungUp();
            else if ((line & POLLIN) == 0 && (line & (POLLHUP | POLLERR)) && listener >= 0)
                CloseClient("disconnected");
            else if ((line & POLLIN) == 0 && (line & (POLLHUP | POLLERR)))
                poll(&fds[2], 1, kNoPeerWaitMs);  // no peer: do not spin
            ReopenDevice();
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
    for (int fd : {impl_->fd, impl_->slaveFd, impl_->listener, impl_->turnedAway})
        if (fd >= 0)
            close(fd);
}

bool Server::Listen(const std::string &hostPort, std::string *error)
{
    if (impl_->fd >= 0 || impl_->listener >= 0) {
        *error = "already open";
        return false;
    }
    fxnet::Endpoint endpoint;
    if (!fxnet::ParseEndpoint(hostPort, true, &endpoint, error))
        return false;
    impl_->listener = fxnet::ListenTcp(endpoint, error);
    return impl_->listener >= 0;
}

std::string Server::ListenAddress() const
{
    return impl_->listener < 0 ? std::string() : TextOf(fxnet::LocalEndpointOf(impl_->listener));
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
    if (impl_->fd >= 0 || impl_->listener >= 0) {
        *error = "already open";
        return false;
    }
    impl_->fd = OpenPseudoTerminal(impl_->options.line, &impl_->slavePath, &impl_->slaveFd, error);
    return impl_->fd >= 0;
}

bool Server::OpenDevice(const std::string &path, std::string *error)
{
    if (impl_->fd >= 0 || impl_->listener >= 0) {
        *error = "already open";
        return false;
    }
    impl_->fd = OpenSerialDevice(path, impl_->options.line, error);
    if (impl_->fd >= 0)
        impl_->slavePath = impl_->devicePath = path;
    return impl_->fd >= 0;
}

std::string Server::SlavePath() const
{
    return impl_->slavePath;
}

bool Server::Start()
{
    if ((impl_->fd < 0 && impl_->listener < 0) || impl_->thread.joinable())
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

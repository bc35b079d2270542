// SPDX-License-Identifier: MIT
#include "sim/endpoint.h"

#include "net/tcp.h"
#include "serial/line.h"
#include "sim/serialline.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace fxsim {
namespace {

// A device whose other end hung up (socat ended, an adapter was pulled) is
// tried again this often: its path comes back when the peer does.
constexpr int64_t kReopenEveryUs = 100000;

std::string TextOf(const fxnet::Endpoint &e)
{
    return fxnet::EndpointText(e);
}

}  // namespace

LineEndpoint::LineEndpoint(const Session &session, const Options &options, const LineClock &clock)
    : session_(session), line_(options.line), hangupAfter_(options.hangupAfter), clock_(clock)
{
}

LineEndpoint::~LineEndpoint()
{
    for (int fd : {fd_, slaveFd_, listener_, turnedAway_})
        if (fd >= 0)
            close(fd);
}

bool LineEndpoint::Listen(const std::string &hostPort, std::string *error)
{
    if (IsOpen()) {
        *error = "already open";
        return false;
    }
    fxnet::Endpoint endpoint;
    if (!fxnet::ParseEndpoint(hostPort, true, &endpoint, error))
        return false;
    listener_ = fxnet::ListenTcp(endpoint, error);
    return listener_ >= 0;
}

std::string LineEndpoint::ListenAddress() const
{
    return listener_ < 0 ? std::string() : TextOf(fxnet::LocalEndpointOf(listener_));
}

bool LineEndpoint::OpenPty(std::string *error)
{
    if (IsOpen()) {
        *error = "already open";
        return false;
    }
    fd_ = OpenPseudoTerminal(line_, &slavePath_, &slaveFd_, error);
    return fd_ >= 0;
}

bool LineEndpoint::OpenDevice(const std::string &path, std::string *error)
{
    if (IsOpen()) {
        *error = "already open";
        return false;
    }
    fd_ = OpenSerialDevice(path, line_, error);
    if (fd_ >= 0)
        slavePath_ = devicePath_ = path;
    return fd_ >= 0;
}

std::string LineEndpoint::ReadAll(bool *failed)
{
    char buf[512];
    std::string input;
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0)
        input.append(buf, static_cast<size_t>(n));
    *failed = n == 0 || (errno != EAGAIN && errno != EINTR);
    return input;
}

bool LineEndpoint::HostAtRate(int baud) const
{
    return slaveFd_ < 0 || fxserial::TerminalBaud(slaveFd_) == baud;
}

bool LineEndpoint::HangUpIfDue()
{
    if (hangupAfter_ <= 0 || hungUp_ || fd_ < 0 || listener_ < 0
        || session_.Counts().requests - requestsAtConnect_ < uint64_t(hangupAfter_))
        return false;
    hungUp_ = true;
    return CloseClient("hung up on");
}

void LineEndpoint::AcceptClients()
{
    int c;
    while ((c = fxnet::AcceptTcp(listener_)) >= 0) {
        const std::string peer = TextOf(fxnet::PeerEndpointOf(c));
        if (fd_ < 0) {
            fd_ = c;
            client_ = peer;
            requestsAtConnect_ = session_.Counts().requests;
            std::fprintf(stderr, "fxsim: client %s connected\n", peer.c_str());
            continue;
        }
        const std::string busy = "fxsim: busy: serving " + client_ + "; one client at a time\r\n";
        (void)!fxnet::SendSome(c, busy.data(), busy.size());
        TurnAway(c);
        std::fprintf(stderr, "fxsim: refused %s: already serving %s\n", peer.c_str(),
                     client_.c_str());
    }
}

// Closing at once, with a request of the client unread, would reset the
// connection and lose the message; so the message is followed by the end of
// the stream, and the socket is closed when the client has gone. One at a
// time is kept: a client that stays makes room for the next.
void LineEndpoint::TurnAway(int c)
{
    fxnet::EndOutput(c);
    if (turnedAway_ >= 0)
        close(turnedAway_);
    turnedAway_ = c;
}

void LineEndpoint::DrainTurnedAway()
{
    char bytes[512];
    ssize_t n;
    while ((n = read(turnedAway_, bytes, sizeof bytes)) > 0) { }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(turnedAway_);
        turnedAway_ = -1;
    }
}

bool LineEndpoint::CloseClient(const char *why)
{
    if (listener_ < 0 || fd_ < 0)
        return false;
    close(fd_);
    fd_ = -1;
    std::fprintf(stderr, "fxsim: client %s %s\n", client_.c_str(), why);
    client_.clear();
    return true;
}

// A hung-up terminal stays hung up on this descriptor, and poll reports it
// at once, again and again; the peer that comes back (a new socat pair
// behind the same link) is another terminal. So the device is closed and its
// path opened again until that works.
void LineEndpoint::DeviceHungUp()
{
    close(fd_);
    fd_ = -1;
    reopenUs_ = clock_.NowUs() + kReopenEveryUs;
    std::fprintf(stderr, "fxsim: %s: the other end hung up; waiting for it to return\n",
                 devicePath_.c_str());
}

void LineEndpoint::ReopenDevice(const LineSettings &line)
{
    if (fd_ >= 0 || devicePath_.empty() || clock_.NowUs() < reopenUs_)
        return;
    reopenUs_ = clock_.NowUs() + kReopenEveryUs;
    std::string error;
    const int device = OpenSerialDevice(devicePath_, line, &error);
    if (device < 0)
        return;
    pollfd p = {device, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) {
        close(device);
        return;
    }
    fd_ = device;
    std::fprintf(stderr, "fxsim: %s: the other end is back\n", devicePath_.c_str());
}

int64_t LineEndpoint::ReopenDueUs() const
{
    return fd_ < 0 && !devicePath_.empty() ? reopenUs_ : kNeverUs;
}

long LineEndpoint::Put(const char *bytes, size_t size)
{
    return listener_ >= 0 ? fxnet::SendSome(fd_, bytes, size) : write(fd_, bytes, size);
}

// Only a serial device is set to the new rate: a pseudo-terminal carries any,
// and a TCP client is not a terminal.
void LineEndpoint::SetRate(const LineSettings &line)
{
    std::string error;
    if (slaveFd_ < 0 && listener_ < 0 && !ApplyLineSettings(fd_, line, &error))
        std::fprintf(stderr, "fxsim: %s\n", error.c_str());
}

}  // namespace fxsim

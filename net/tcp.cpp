// SPDX-License-Identifier: MIT
#include "net/tcp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fxnet {
namespace {

// A listener serves one client and refuses the others at once.
constexpr int kBacklog = 4;

struct AddressList {
    addrinfo *head = nullptr;
    ~AddressList()
    {
        if (head)
            freeaddrinfo(head);
    }
};

int Resolve(const Endpoint &endpoint, bool passive, AddressList *list, std::string *error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    const std::string port = std::to_string(endpoint.port);
    const int rc = getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &list->head);
    if (rc != 0)
        *error = EndpointText(endpoint) + ": " + gai_strerror(rc);
    return rc;
}

void NoDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// errno of a non-blocking connect once it is over, ETIMEDOUT if it is not.
int FinishConnect(int fd, int timeoutMs)
{
    pollfd p {fd, POLLOUT, 0};
    int ready;
    do
        ready = poll(&p, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return ready == 0 ? ETIMEDOUT : errno;
    int e = 0;
    socklen_t size = sizeof e;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &size) != 0)
        return errno;
    return e;
}

int ConnectOne(const addrinfo &a, int timeoutMs)
{
    const int fd = socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0)
        return -1;
    int e = 0;
    if (connect(fd, a.ai_addr, a.ai_addrlen) != 0)
        e = errno == EINPROGRESS ? FinishConnect(fd, timeoutMs) : errno;
    if (e != 0) {
        close(fd);
        errno = e;
        return -1;
    }
    NoDelay(fd);
    return fd;
}

Endpoint EndpointOf(const sockaddr_storage &s)
{
    Endpoint e;
    char text[INET6_ADDRSTRLEN] = {};
    if (s.ss_family == AF_INET) {
        const sockaddr_in &in = reinterpret_cast<const sockaddr_in &>(s);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        e.port = ntohs(in.sin_port);
    } else if (s.ss_family == AF_INET6) {
        const sockaddr_in6 &in = reinterpret_cast<const sockaddr_in6 &>(s);
        inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
        e.port = ntohs(in.sin6_port);
    }
    e.host = text;
    return e;
}

}  // namespace

int ConnectTcp(const Endpoint &endpoint, int timeoutMs, ConnectFailure *failure, std::string *error)
{
    AddressList list;
    if (Resolve(endpoint, false, &list, error) != 0) {
        *failure = ConnectFailure::Unresolved;
        return -1;
    }
    int e = ECONNREFUSED;
    for (const addrinfo *a = list.head; a; a = a->ai_next) {
        const int fd = ConnectOne(*a, timeoutMs);
        if (fd >= 0) {
            *failure = ConnectFailure::None;
            return fd;
        }
        e = errno;
    }
    *failure = ConnectFailure::Failed;
    *error = EndpointText(endpoint) + ": " + std::strerror(e);
    return -1;
}

int ListenTcp(const Endpoint &endpoint, std::string *error)
{
    AddressList list;
    if (Resolve(endpoint, true, &list, error) != 0)
        return -1;
    int e = EADDRNOTAVAIL;
    for (const addrinfo *a = list.head; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                              a->ai_protocol);
        if (fd < 0) {
            e = errno;
            continue;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, kBacklog) == 0)
            return fd;
        e = errno;
        close(fd);
    }
    *error = "cannot listen on " + EndpointText(endpoint) + ": " + std::strerror(e);
    return -1;
}

int AcceptTcp(int listener)
{
    const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0)
        NoDelay(fd);
    return fd;
}

Endpoint LocalEndpointOf(int fd)
{
    sockaddr_storage s {};
    socklen_t size = sizeof s;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&s), &size) != 0)
        return Endpoint();
    return EndpointOf(s);
}

Endpoint PeerEndpointOf(int fd)
{
    sockaddr_storage s {};
    socklen_t size = sizeof s;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&s), &size) != 0)
        return Endpoint();
    return EndpointOf(s);
}

void EndOutput(int fd)
{
    shutdown(fd, SHUT_WR);
}

ssize_t SendSome(int fd, const void *data, size_t size)
{
    return send(fd, data, size, MSG_NOSIGNAL);
}

}  // namespace fxnet

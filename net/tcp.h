// SPDX-License-Identifier: MIT
// TCP sockets for a serial line carried raw over the network: no framing of
// their own, no delay of small writes, never a signal on a closed peer.
#ifndef FXNET_TCP_H
#define FXNET_TCP_H

#include "net/endpoint.h"

#include <string>
#include <sys/types.h>

namespace fxnet {

enum class ConnectFailure {
    None,
    Unresolved,  // the host name has no address
    Failed,  // refused, unreachable or not answered within the time-out
};

// A connected non-blocking socket, or -1 with the kind of failure and a
// message. Waits at most timeoutMs for every address the name has.
int ConnectTcp(const Endpoint &endpoint, int timeoutMs, ConnectFailure *failure,
               std::string *error);

// A non-blocking socket listening on the endpoint (port 0: any free one), or
// -1 with a message.
int ListenTcp(const Endpoint &endpoint, std::string *error);

// The next waiting connection, non-blocking, or -1 when there is none.
int AcceptTcp(int listener);

// Numeric address and port of either end of a socket.
Endpoint LocalEndpointOf(int fd);
Endpoint PeerEndpointOf(int fd);

// Sends the end of the stream after what was written; reading goes on.
void EndOutput(int fd);

// send() that never raises SIGPIPE; as write() otherwise.
ssize_t SendSome(int fd, const void *data, size_t size);

}  // namespace fxnet

#endif

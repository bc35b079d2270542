// SPDX-License-Identifier: MIT
// "HOST:PORT" as the command lines of fxhost and fxsim take it.
#ifndef FXNET_ENDPOINT_H
#define FXNET_ENDPOINT_H

#include <string>

namespace fxnet {

struct Endpoint {
    std::string host;  // a name or a numeric address, without brackets
    int port = 0;
};

// "127.0.0.1:4001", "gateway.local:4001", "[::1]:4001". Port 1 to 65535, or
// 0 as well where allowAnyPort (a listener that takes whatever port is free).
// False with a message when malformed.
bool ParseEndpoint(const std::string &text, bool allowAnyPort, Endpoint *endpoint,
                   std::string *error);

// Back to text, with brackets around an IPv6 address.
std::string EndpointText(const Endpoint &endpoint);

}  // namespace fxnet

#endif

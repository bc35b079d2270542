// SPDX-License-Identifier: MIT
#include "net/endpoint.h"

#include <cstdlib>

namespace fxnet {
namespace {

constexpr long kLastPort = 65535;

bool ParsePort(const std::string &text, bool allowAnyPort, int *port)
{
    if (text.empty() || text.size() > 5
        || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > kLastPort || (v == 0 && !allowAnyPort))
        return false;
    *port = static_cast<int>(v);
    return true;
}

// Splits at the colon before the port; an IPv6 address comes in brackets.
bool SplitHostPort(const std::string &text, std::string *host, std::string *port)
{
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        *host = text.substr(1, close - 1);
        *port = text.substr(close + 2);
        return true;
    }
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon)
        return false;
    *host = text.substr(0, colon);
    *port = text.substr(colon + 1);
    return true;
}

}  // namespace

bool ParseEndpoint(const std::string &text, bool allowAnyPort, Endpoint *endpoint,
                   std::string *error)
{
    std::string host, port;
    Endpoint e;
    if (!SplitHostPort(text, &host, &port) || host.empty()) {
        *error = "\"" + text + "\" is not HOST:PORT";
        return false;
    }
    if (!ParsePort(port, allowAnyPort, &e.port)) {
        *error = "\"" + text + "\": the port must be a number from " + (allowAnyPort ? "0" : "1")
                 + " to 65535";
        return false;
    }
    e.host = host;
    *endpoint = e;
    return true;
}

std::string EndpointText(const Endpoint &endpoint)
{
    const bool v6 = endpoint.host.find(':') != std::string::npos;
    return (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

}  // namespace fxnet

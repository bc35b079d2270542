// SPDX-License-Identifier: MIT
#include "sim/trace.h"

#include "sim/wire.h"

#include <cstdio>

namespace fxsim {

std::string TraceLine(int64_t ms, const std::string &what, const std::string &bytes)
{
    char head[64];
    std::snprintf(head, sizeof head, "%6lld.%03lld %-9s", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000), what.c_str());
    std::string line = head;
    std::string ascii;
    for (char c : bytes) {
        line.push_back(' ');
        AppendHex(&line, static_cast<uint8_t>(c), 2);
        ascii.push_back(c >= 0x20 && c < 0x7F ? c : '.');
    }
    return line + "  |" + ascii + "|\n";
}

void Trace(int64_t ms, const std::string &what, const std::string &bytes)
{
    std::fputs(TraceLine(ms, what, bytes).c_str(), stderr);
}

}  // namespace fxsim

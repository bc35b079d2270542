// SPDX-License-Identifier: MIT
#include "sim/speed.h"

namespace fxsim {
namespace {

struct RateCode {
    char code;
    int baud;
};

const RateCode kRateCodes[] = {{'1', 19200}, {'2', 38400}, {'3', 57600}, {'5', 115200}};

}  // namespace

int SwitchedBaud(const std::string &body)
{
    if (body.empty() || body[0] != 'A')
        return 0;
    if (body.size() != 2)
        return -1;
    for (const RateCode &r : kRateCodes) {
        if (r.code == body[1])
            return r.baud;
    }
    return -1;
}

bool IsSwitchedBaud(int baud)
{
    for (const RateCode &r : kRateCodes) {
        if (r.baud == baud)
            return true;
    }
    return false;
}

}  // namespace fxsim

// Hand-made frames for the simulated controller's tests.
#ifndef FX_TESTS_SIM_SUPPORT_H
#define FX_TESTS_SIM_SUPPORT_H

#include <string>

namespace simtest {

// STX, the body, ETX, the two checksum digits as written (worked out by hand:
// the low byte of the sum of the body's bytes and ETX).
inline std::string Frame(const std::string &body, const std::string &sum)
{
    return "\x02" + body + "\x03" + sum;
}

const std::string kAck = "\x06";
const std::string kNak = "\x15";
const std::string kEnq = "\x05";

}  // namespace simtest

#endif

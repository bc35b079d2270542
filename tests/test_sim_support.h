// SPDX-License-Identifier: MIT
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

// The frames most tests use: a read of D100 (0x40C8, one word, command E00),
// its reply when D100 holds 0x0412, and a read of D8001 (0x0E02).
const std::string kReadD100 = Frame("E0040C802", "E9");
const std::string kD100Reply = Frame("D204", "DD");
const std::string kReadD8001 = Frame("E000E0202", "E1");

}  // namespace simtest

#endif

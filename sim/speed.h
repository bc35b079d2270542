// SPDX-License-Identifier: MIT
// The programming port's speed switch as the controller takes it: STX 'A',
// one rate code, ETX and the checksum. The port starts at 9600 baud and
// returns to it when the controller restarts.
#ifndef FXSIM_SPEED_H
#define FXSIM_SPEED_H

#include <string>

namespace fxsim {

constexpr int kPortStartBaud = 9600;

// For the text between STX and ETX: 0 when it is no speed switch, the new
// rate for a known code, -1 for a switch the port cannot make.
int SwitchedBaud(const std::string &body);
// True for a rate the switch can set (19200, 38400, 57600, 115200).
bool IsSwitchedBaud(int baud);

}  // namespace fxsim

#endif

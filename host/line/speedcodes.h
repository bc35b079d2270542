// SPDX-License-Identifier: MIT
// The programming port's speed switch as the line carries it: the rates a
// port may be switched to, their codes and the switch frame. The exchange
// loop's SpeedControl sends it; the options check a rate against it.
#ifndef FXHOST_SPEEDCODES_H
#define FXHOST_SPEEDCODES_H

#include <QByteArray>
#include <QVector>

namespace fxhost {

// The rate the port has after a restart, where every switch begins.
constexpr int kStartBaud = 9600;

// The rates a switched port may hold, in the order they are tried when it
// is not found at 9600.
const QVector<int> &SwitchedRates();

// The code of a rate in the switch frame ('1' 19200, '2' 38400, '3' 57600,
// '5' 115200), or 0 for a rate the port cannot be switched to.
char SpeedCodeOf(int baud);

// STX 'A' code ETX and two checksum digits over 'A', the code and ETX.
QByteArray SpeedSwitchFrame(char code);

}  // namespace fxhost

#endif

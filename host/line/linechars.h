// SPDX-License-Identifier: MIT
// The control characters of the programming port, as fxhost sends and reads
// them on the line: the host interface's own, under fxhost's short names.
#ifndef FXHOST_LINECHARS_H
#define FXHOST_LINECHARS_H

#include "fx3u_driver.h"

namespace fxhost {

constexpr char kStx = FX3U_STX;
constexpr char kEtx = FX3U_ETX;
constexpr char kEnq = FX3U_ENQ;
constexpr char kAck = FX3U_ACK;
constexpr char kNak = FX3U_NAK;

}  // namespace fxhost

#endif

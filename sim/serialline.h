// SPDX-License-Identifier: MIT
// Opening the line the controller listens on: a pseudo-terminal or a serial
// device, raw, with the controller's character format.
#ifndef FXSIM_SERIALLINE_H
#define FXSIM_SERIALLINE_H

#include "sim/options.h"

#include <string>

namespace fxsim {

// Raw mode, speed, data bits, parity and stop bits on a terminal.
bool ApplyLineSettings(int fd, const LineSettings &line, std::string *error);
// The master side of a new pseudo-terminal (non-blocking). The slave is opened
// too and kept open in *slaveFd, so that the master never sees a hang-up
// while hosts come and go.
int OpenPseudoTerminal(const LineSettings &line, std::string *slavePath, int *slaveFd,
                       std::string *error);
// A serial device, non-blocking. -1 with a message when it cannot be used.
int OpenSerialDevice(const std::string &path, const LineSettings &line, std::string *error);

}  // namespace fxsim

#endif

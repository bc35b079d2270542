// SPDX-License-Identifier: MIT
// Device texts of the command line and the tests: "D100", "X17=1".
#ifndef FXSIM_DEVICETEXT_H
#define FXSIM_DEVICETEXT_H

#include "sim/memory.h"

#include <string>

namespace fxsim {

// Splits a device text such as "D100", "X17", "SM8000", "32CV200",
// "D_bit10.3" into an area name and its address number. False when the text
// names no area or the address is outside it.
bool ParseDevice(const std::string &text, std::string *area, int *number);
// "AREA ADDR=VALUE" as "D100=1234", "M5=1", "32CV200=0x12345678" (decimal,
// 0x hex, negative words as two's complement) applied to the memory. False
// with a message when malformed.
bool ApplySetting(Memory &memory, const std::string &setting, std::string *error);

}  // namespace fxsim

#endif

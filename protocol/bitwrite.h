// SPDX-License-Identifier: MIT
// A bit write into a data register goes out as a read of the register and a
// word write of it; the word write is completed from the read's reply.
#ifndef FX_PROTOCOL_BITWRITE_H
#define FX_PROTOCOL_BITWRITE_H

#include "address/catalogue.h"
#include "fx3u_driver.h"

#include <cstdint>

namespace fx {

// Puts the register word just read, with the waiting write's own bit set or
// cleared, into the data digits of that 17-byte word-write frame, with a new
// checksum. Nothing for any other frame.
void PatchBitWrite(FrameInfo &waiting, Area area, uint16_t word);

// The register and the word that an acknowledged bit write of a data
// register wrote; false for any other request.
bool WrittenRegisterWord(const FrameInfo &written, Area area, int &reg, uint16_t &word);

}  // namespace fx

#endif

// SPDX-License-Identifier: MIT
// Turning the data characters of a good reply into values. Pure functions on
// raw bytes: the request record says where in the target its data belong,
// and the caller hands in the target array, of whatever it keeps.
#ifndef FX_PROTOCOL_DECODERS_H
#define FX_PROTOCOL_DECODERS_H

#include "fx3u_driver.h"
#include "protocol/replyform.h"

#include <cstdint>

namespace fx {

// The 4-bit value of one data character. Never rejects a character: digits,
// both cases of A..F, and every other byte as the table in decoders.cpp says
// (':'..'?' are 10..15, 'G'..'Z' and 'g'..'z' wrap modulo 16, the rest 0).
int DigitValue(char c);

// Positions count from the record's dataOffset; a unit whose last character
// lies at or beyond the end of the reply is skipped, and nothing is stored
// outside the `count` elements of the target.

// One byte of 8 bits per two characters, stored from byte start / 8.
void DecodeBits(const FrameInfo &request, ReplyBytes reply, uint8_t *bytes, int count);
// One 16-bit word per four characters, low byte first, from element start.
void DecodeWords(const FrameInfo &request, ReplyBytes reply, uint16_t *words, int count);
// One 32-bit value per eight characters, least significant byte first.
void DecodeDwords(const FrameInfo &request, ReplyBytes reply, uint32_t *values, int count);

// The last data word of the reply to `request`, if the reply holds one.
bool LastWord(const FrameInfo &request, ReplyBytes reply, uint16_t &word);

}  // namespace fx

#endif

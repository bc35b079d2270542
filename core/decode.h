// Turning the data characters of a good reply into values of the local image,
// and the data register word of a bit write. Pure functions on raw bytes:
// the request record says where the reply belongs, the image is handed in.
#ifndef FX_CORE_DECODE_H
#define FX_CORE_DECODE_H

#include "address/catalogue.h"
#include "fx3u_driver.h"
#include "vars/image.h"

#include <QByteArray>
#include <algorithm>
#include <climits>
#include <cstdint>

namespace fx {

// The 4-bit value of one data character. Never rejects a character: digits,
// both cases of A..F, and every other byte as the table in decode.cpp says
// (':'..'?' are 10..15, 'G'..'Z' and 'g'..'z' wrap modulo 16, the rest 0).
int DigitValue(char c);

// A reply as the decoders see it: its bytes and their number.
struct ReplyBytes {
    const char *bytes;
    int size;
};

// The bytes of a reply; one of more than INT_MAX bytes counts as that many.
inline ReplyBytes BytesOf(const QByteArray &reply)
{
    return {reply.constData(), static_cast<int>(std::min<int64_t>(reply.size(), INT_MAX))};
}

// Stores a checked data reply where `request` was reading, in the image
// array of `area` (D_bit: whole data registers). Positions count from the
// record's dataOffset; a unit whose last character lies at or beyond the end
// of the reply is skipped, and nothing is stored outside an image array.
void DecodeReply(const FrameInfo &request, Area area, ReplyBytes reply, LocalImage &image);

// One byte of 8 bits per two characters, stored from byte start / 8.
void DecodeBits(const FrameInfo &request, ReplyBytes reply, BitSpan bits);
// One 16-bit word per four characters, low byte first, from element start.
void DecodeWords(const FrameInfo &request, ReplyBytes reply, WordSpan words);
// One 32-bit value per eight characters, least significant byte first.
void DecodeDwords(const FrameInfo &request, ReplyBytes reply, DwordSpan values);

// The last data word of the reply to `request`, if the reply holds one.
bool LastWord(const FrameInfo &request, ReplyBytes reply, uint16_t &word);

// Puts the register word just read, with the waiting write's own bit set or
// cleared, into the data digits of that 17-byte word-write frame, with a new
// checksum. Nothing for any other frame.
void PatchBitWrite(FrameInfo &waiting, Area area, uint16_t word);

// The register and the word that an acknowledged bit write of a data
// register wrote; false for any other request.
bool WrittenRegisterWord(const FrameInfo &written, Area area, int &reg, uint16_t &word);

}  // namespace fx

#endif

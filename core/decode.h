// Turning the data characters of a good reply into values of the local image.
// Everything is driven by the request record at the head of frameList.
#ifndef FX_CORE_DECODE_H
#define FX_CORE_DECODE_H

#include "fx3u_driver.h"
#include "protocol/builders.h"
#include "vars/image.h"

#include <QByteArray>
#include <cstdint>

class Mitsubishi_FX3U_FX3G;

namespace fx {

// The 4-bit value of one data character. Never rejects a character.
int DigitValue(char c);

// Stores a checked data reply where the head request was reading; for the
// register read of a bit write, also completes the waiting write frame.
// Called with imageMutex held.
void DecodeReply(Mitsubishi_FX3U_FX3G &driver, const QByteArray &reply);

// One byte of 8 bits per two characters, stored from byte start / 8.
void DecodeBits(const Mitsubishi_FX3U_FX3G &driver, const QByteArray &reply, BitSpan bits);
// One 16-bit word per four characters, low byte first, from element start.
void DecodeWords(const Mitsubishi_FX3U_FX3G &driver, const QByteArray &reply, WordSpan words);
// One 32-bit value per eight characters, least significant byte first.
void DecodeDwords(const Mitsubishi_FX3U_FX3G &driver, const QByteArray &reply, DwordSpan values);

// Puts the register word just read, with the waiting write's own bit set or
// cleared, into the data digits of that 17-byte word-write frame, with a new
// checksum.
void PatchBitWrite(FrameInfo &waiting, uint16_t word);

// After the controller acknowledged a bit write into a data register: the
// image's register holds the word that was written. Takes imageMutex; does
// nothing for any other request.
void CompleteBitWrite(Mitsubishi_FX3U_FX3G &driver, const FrameInfo &written);

}  // namespace fx

#endif

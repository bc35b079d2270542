// SPDX-License-Identifier: MIT
// The word read, with the one bit changed, is what a bit write into a data
// register writes, so that the other 15 bits keep what the controller held.
#include "protocol/bitwrite.h"

#include "protocol/decoders.h"
#include "protocol/frames.h"

namespace fx {
namespace {

// The word-write frame of one register: STX E 1 0, four address digits,
// "02", four data digits (low byte first), ETX, two checksum digits.
constexpr int kWordWriteLength = 17;
constexpr int kDataAt = 10;
constexpr int kEtxAt = 14;

void PutHexByte(QByteArray &frame, int at, int value)
{
    frame[at] = HexDigit(value >> 4);
    frame[at + 1] = HexDigit(value);
}

bool IsRegisterWordWrite(const FrameInfo &frame, Area area)
{
    return area == Area::D_bit && frame.request.size() == kWordWriteLength
           && frame.request.at(kEtxAt) == FX3U_ETX;
}

// Only a value byte of 1 sets the bit.
uint16_t WithBit(uint16_t word, int bit, const QByteArray &data)
{
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    const bool on = !data.isEmpty() && data.at(0) == 1;
    return on ? static_cast<uint16_t>(word | mask) : static_cast<uint16_t>(word & ~mask);
}

int HexByteAt(const QByteArray &frame, int at)
{
    return DigitValue(frame.at(at)) * 16 + DigitValue(frame.at(at + 1));
}

}  // namespace

void PatchBitWrite(FrameInfo &waiting, Area area, uint16_t word)
{
    if (!IsRegisterWordWrite(waiting, area))
        return;
    // The waiting frame's own record names the bit and its value: the head
    // of writeVarList may be changing on another thread.
    const uint16_t written = WithBit(word, waiting.item.start & 15, waiting.item.data);
    QByteArray &frame = waiting.request;
    PutHexByte(frame, kDataAt, written & 0xFF);
    PutHexByte(frame, kDataAt + 2, written >> 8);
    PutHexByte(frame, kEtxAt + 1, FrameChecksum(frame, kEtxAt));
}

bool WrittenRegisterWord(const FrameInfo &written, Area area, int &reg, uint16_t &word)
{
    if (!IsRegisterWordWrite(written, area) || written.item.start < 0)
        return false;
    reg = written.item.start / 16;
    word = static_cast<uint16_t>(HexByteAt(written.request, kDataAt)
                                 + 256 * HexByteAt(written.request, kDataAt + 2));
    return true;
}

}  // namespace fx

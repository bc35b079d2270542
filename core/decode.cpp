// Reply decoding into the local image. Positions count from the head
// record's dataOffset; a unit whose last character lies at or beyond the end
// of the reply is skipped, and nothing is stored outside an image array.
#include "core/decode.h"

#include "core/driver.h"

namespace fx {
namespace {

// The value of `bytes` bytes at `pos`, least significant byte first, each
// byte written as two characters, high digit first.
bool UnitAt(const QByteArray &reply, int pos, int bytes, uint32_t &value)
{
    if (pos < 0 || pos + 2 * bytes > reply.size())
        return false;
    value = 0;
    for (int b = 0; b < bytes; ++b) {
        const int high = DigitValue(reply.at(pos + 2 * b));
        const int low = DigitValue(reply.at(pos + 2 * b + 1));
        value |= static_cast<uint32_t>(high * 16 + low) << (8 * b);
    }
    return true;
}

bool InArray(int index, int size)
{
    return index >= 0 && index < size;
}

// The last word of the head record's data, if the reply holds one.
bool LastWord(const FrameInfo &head, const QByteArray &reply, uint16_t &word)
{
    const int words = head.dataChars / 4;
    uint32_t value = 0;
    if (words < 1 || !UnitAt(reply, head.dataOffset + 4 * (words - 1), 2, value))
        return false;
    word = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

int DigitValue(char c)
{
    const int v = static_cast<unsigned char>(c);
    if (v < 0x30 || v == 0x40 || v > 0x7F)
        return 0;
    if (v <= 0x3F)
        return v - 0x30;
    return (v - 0x37) & 0xF;
}

namespace {

// Stores each unit of `bytes` bytes of the head request's data at element
// (first + its index) of an array of `size` elements.
template <typename T>
void DecodeUnits(const Mitsubishi_FX3U_FX3G &d, const QByteArray &reply, int bytes, int first,
                 T *array, int size)
{
    const FrameInfo &head = d.frameList.head();
    for (int k = 0; k < head.dataChars / (2 * bytes); ++k) {
        uint32_t value = 0;
        if (UnitAt(reply, head.dataOffset + 2 * bytes * k, bytes, value) && InArray(first + k, size))
            array[first + k] = static_cast<T>(value);
    }
}

}  // namespace

void DecodeBits(const Mitsubishi_FX3U_FX3G &d, const QByteArray &reply, BitSpan bits)
{
    DecodeUnits(d, reply, 1, d.frameList.head().item.start / 8, bits.bytes, bits.bits / 8);
}

void DecodeWords(const Mitsubishi_FX3U_FX3G &d, const QByteArray &reply, WordSpan words)
{
    DecodeUnits(d, reply, 2, d.frameList.head().item.start, words.words, words.count);
}

void DecodeDwords(const Mitsubishi_FX3U_FX3G &d, const QByteArray &reply, DwordSpan values)
{
    DecodeUnits(d, reply, 4, d.frameList.head().item.start, values.values, values.count);
}

void DecodeReply(Mitsubishi_FX3U_FX3G &d, const QByteArray &reply)
{
    const FrameInfo &head = d.frameList.head();
    const Area area = AreaFromName(head.item.area);
    // A D_bit read fetches whole data registers.
    const ImageTarget target = TargetOf(d.image, area == Area::D_bit ? Area::D : area);
    switch (target.cells) {
    case Cells::Bits:
        DecodeBits(d, reply, target.bits);
        break;
    case Cells::Words:
        DecodeWords(d, reply, target.words);
        break;
    case Cells::Dwords:
        DecodeDwords(d, reply, target.dwords);
        break;
    case Cells::WordBits:
    case Cells::None:
        break;
    }

    uint16_t word = 0;
    if (area == Area::D_bit && head.item.opKind == kBitWriteRead && d.frameList.size() > 1
        && LastWord(head, reply, word))
        PatchBitWrite(d.frameList.at(1), word);
}

}  // namespace fx

// SPDX-License-Identifier: MIT
// Reply decoding on raw bytes: the units that lie in both the reply and the
// target array are worked out once per reply, then decoded through a
// 256-entry digit table without further checks.
#include "protocol/decoders.h"

#include <algorithm>
#include <array>

// GCC turns the unit loop into gathered vector code that is slower than the
// plain loop over the few hundred units a reply holds at most.
#if defined(__GNUC__) && !defined(__clang__)
#define FX_SCALAR __attribute__((optimize("no-tree-vectorize")))
#else
#define FX_SCALAR
#endif

namespace fx {
namespace {

// What every byte value decodes to. The digits and A..F of either case give
// their value; other characters are never rejected but give a value: those
// up to '?' count on from '0', letters wrap modulo 16, '@' and anything
// outside 0x30..0x7F give 0.
constexpr int DigitOf(int v)
{
    if (v < 0x30 || v == 0x40 || v > 0x7F)
        return 0;
    if (v <= 0x3F)
        return v - 0x30;
    return (v - 0x37) & 0xF;
}

constexpr std::array<uint8_t, 256> MakeDigitTable()
{
    std::array<uint8_t, 256> t {};
    for (int v = 0; v < 256; ++v)
        t[static_cast<size_t>(v)] = static_cast<uint8_t>(DigitOf(v));
    return t;
}

constexpr std::array<uint8_t, 256> kDigits = MakeDigitTable();

inline uint32_t ByteAt(const unsigned char *p)
{
    return static_cast<uint32_t>(kDigits[p[0]] << 4 | kDigits[p[1]]);
}

// The value of `bytes` bytes at p, least significant byte first, each byte
// written as two characters, high digit first.
inline uint32_t UnitAt(const unsigned char *p, int bytes)
{
    uint32_t value = 0;
    for (int b = 0; b < bytes; ++b)
        value |= ByteAt(p + 2 * b) << (8 * b);
    return value;
}

// The units k of the record's data whose characters lie inside the reply
// and whose element first + k lies inside an array of `size` elements.
struct UnitRange {
    int64_t begin;
    int64_t end;
};

UnitRange UnitsToStore(const FrameInfo &request, int replySize, int unitChars, int64_t first,
                       int size)
{
    const int offset = request.dataOffset;
    const int64_t units = request.dataChars / unitChars;
    // offset + unitChars * k >= 0 and offset + unitChars * (k + 1) <= replySize.
    // The usual record, whose data start inside the reply, needs no 64-bit
    // division (a library call on i386).
    int64_t begin = 0;
    int64_t end = 0;
    if (offset >= 0 && offset <= replySize) {
        end = (replySize - offset) / unitChars;
    } else {
        const int64_t wide = offset;
        begin = wide < 0 ? (-wide + unitChars - 1) / unitChars : 0;
        end = replySize - wide < unitChars ? 0 : (replySize - wide) / unitChars;
    }
    end = std::min(end, units);
    // 0 <= first + k < size.
    begin = std::max(begin, -first);
    end = std::min(end, static_cast<int64_t>(size) - first);
    return {begin, std::max(begin, end)};
}

// Stores each unit of `bytes` bytes of the record's data at element
// (first + its index) of an array of `size` elements.
template <typename T>
FX_SCALAR void DecodeUnits(const FrameInfo &request, ReplyBytes reply, int bytes, int64_t first,
                           T *array, int size)
{
    const int unitChars = 2 * bytes;
    const UnitRange r = UnitsToStore(request, reply.size, unitChars, first, size);
    if (r.begin >= r.end)
        return;
    // Inside both the reply and the array, so every index below fits an int.
    const auto *unit = reinterpret_cast<const unsigned char *>(reply.bytes) + request.dataOffset
                       + unitChars * r.begin;
    T *out = array + (first + r.begin);
    for (int k = 0, n = static_cast<int>(r.end - r.begin); k < n; ++k, unit += unitChars)
        out[k] = static_cast<T>(UnitAt(unit, bytes));
}

}  // namespace

int DigitValue(char c)
{
    return kDigits[static_cast<unsigned char>(c)];
}

void DecodeBits(const FrameInfo &request, ReplyBytes reply, uint8_t *bytes, int count)
{
    DecodeUnits(request, reply, 1, request.item.start / 8, bytes, count);
}

void DecodeWords(const FrameInfo &request, ReplyBytes reply, uint16_t *words, int count)
{
    DecodeUnits(request, reply, 2, request.item.start, words, count);
}

void DecodeDwords(const FrameInfo &request, ReplyBytes reply, uint32_t *values, int count)
{
    DecodeUnits(request, reply, 4, request.item.start, values, count);
}

bool LastWord(const FrameInfo &request, ReplyBytes reply, uint16_t &word)
{
    const int words = request.dataChars / 4;
    const int64_t at = request.dataOffset + 4 * (static_cast<int64_t>(words) - 1);
    if (words < 1 || at < 0 || at + 4 > reply.size)
        return false;
    word = static_cast<uint16_t>(
        UnitAt(reinterpret_cast<const unsigned char *>(reply.bytes) + at, 2));
    return true;
}

}  // namespace fx

// SPDX-License-Identifier: MIT
// The local image's transfers. Each one moves only the elements that lie
// inside its array: whatever start and count the host or the controller
// brings, nothing outside an array is read or written.
#include "vars/image.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

namespace fx {
namespace {

// The positions i in 0 .. count - 1 whose element start + i lies in 0 .. size - 1.
struct Overlap {
    int first;
    int end;
};

Overlap InsideArray(int start, int count, int size)
{
    const int64_t first = std::max<int64_t>(0, -static_cast<int64_t>(start));
    const int64_t end = std::min<int64_t>(count, static_cast<int64_t>(size) - start);
    return end > first ? Overlap {static_cast<int>(first), static_cast<int>(end)} : Overlap {0, 0};
}

// The smaller of `count` and the elements of `size` bytes that `bytes`
// holds; in 64 bits, since Qt 6 sizes are.
int ElementsIn(const QByteArray &bytes, int size, int count)
{
    return static_cast<int>(std::min<int64_t>(count, bytes.size() / size));
}

uint8_t ByteAt(const QByteArray &bytes, int i)
{
    return static_cast<uint8_t>(bytes.at(i));
}

// Grows `bytes` with zero bytes so that index `last` exists; shorter never.
void EnsureIndex(QByteArray &bytes, int last)
{
    if (last >= bytes.size())
        bytes.append(QByteArray(last + 1 - bytes.size(), '\0'));
}

bool BitOf(const uint8_t *bytes, int k)
{
    return (bytes[k / 8] >> (k % 8)) & 1;
}

void SetBitOf(uint8_t *bytes, int k, bool on)
{
    const uint8_t mask = static_cast<uint8_t>(1u << (k % 8));
    bytes[k / 8] = static_cast<uint8_t>(on ? bytes[k / 8] | mask : bytes[k / 8] & ~mask);
}

bool WordBitOf(const uint16_t *words, int k)
{
    return (words[k / 16] >> (k % 16)) & 1;
}

void SetWordBitOf(uint16_t *words, int k, bool on)
{
    const uint16_t mask = static_cast<uint16_t>(1u << (k % 16));
    words[k / 16] = static_cast<uint16_t>(on ? words[k / 16] | mask : words[k / 16] & ~mask);
}

// A bit is set only by a value byte of exactly 1.
bool IsOn(const QByteArray &bytes, int i)
{
    return bytes.at(i) == 1;
}

}  // namespace

namespace {

// The one place that ties each area to its image array: calls
// fn(member pointer of the array, cells); nothing for Area::None.
template <typename Fn> void WithArrayOf(Area area, Fn &&fn)
{
    switch (area) {
    case Area::X:
        return fn(&LocalImage::bitsX, Cells::Bits);
    case Area::Y:
        return fn(&LocalImage::bitsY, Cells::Bits);
    case Area::M:
        return fn(&LocalImage::bitsM, Cells::Bits);
    case Area::SM:
        return fn(&LocalImage::bitsSM, Cells::Bits);
    case Area::S:
        return fn(&LocalImage::bitsS, Cells::Bits);
    case Area::T:
        return fn(&LocalImage::bitsT, Cells::Bits);
    case Area::C:
        return fn(&LocalImage::bitsC, Cells::Bits);
    case Area::D:
        return fn(&LocalImage::wordsD, Cells::Words);
    case Area::D_bit:
        return fn(&LocalImage::wordsD, Cells::WordBits);
    case Area::SD:
        return fn(&LocalImage::wordsSD, Cells::Words);
    case Area::R:
        return fn(&LocalImage::wordsR, Cells::Words);
    case Area::TV:
        return fn(&LocalImage::wordsTV, Cells::Words);
    case Area::CV:
        return fn(&LocalImage::wordsCV, Cells::Words);
    case Area::C32:
        return fn(&LocalImage::dwords32CV, Cells::Dwords);
    case Area::None:
        return;
    }
}

template <typename Member> constexpr int ElementsOf(Member member)
{
    using Array = std::remove_reference_t<decltype(std::declval<LocalImage &>().*member)>;
    return static_cast<int>(std::extent_v<Array>);
}

}  // namespace

ImageTarget TargetOf(LocalImage &image, Area area)
{
    ImageTarget t;
    WithArrayOf(area, [&](auto member, Cells cells) {
        auto *array = image.*member;
        const int n = ElementsOf(member);
        using Element = std::remove_pointer_t<decltype(array)>;
        t.cells = cells;
        if constexpr (std::is_same_v<Element, uint8_t>)
            t.bits = BitSpan {array, n * 8};
        else if constexpr (std::is_same_v<Element, uint16_t>)
            t.words = WordSpan {array, n};
        else
            t.dwords = DwordSpan {array, n};
    });
    return t;
}

int ImageElements(const ImageTarget &target)
{
    switch (target.cells) {
    case Cells::Bits:
        return target.bits.bits;
    case Cells::WordBits:
        return target.words.count * 16;
    case Cells::Words:
        return target.words.count;
    case Cells::Dwords:
        return target.dwords.count;
    case Cells::None:
        break;
    }
    return 0;
}

int ImageElements(Area area)
{
    int n = 0;
    WithArrayOf(area, [&](auto member, Cells cells) {
        n = ElementsOf(member);
        if (cells == Cells::Bits)
            n *= 8;
        else if (cells == Cells::WordBits)
            n *= 16;
    });
    return n;
}

void ImageWriteBits(int start, BitSpan bits, const QByteArray &bytes, int count)
{
    const Overlap in = InsideArray(start, ElementsIn(bytes, 1, count), bits.bits);
    for (int i = in.first; i < in.end; ++i)
        SetBitOf(bits.bytes, start + i, IsOn(bytes, i));
}

void ImageWriteWordBits(int start, WordSpan words, const QByteArray &bytes, int count)
{
    const Overlap in = InsideArray(start, ElementsIn(bytes, 1, count), words.count * 16);
    for (int i = in.first; i < in.end; ++i)
        SetWordBitOf(words.words, start + i, IsOn(bytes, i));
}

void ImageWriteWords(int start, WordSpan words, const QByteArray &bytes, int count)
{
    const Overlap in = InsideArray(start, ElementsIn(bytes, 2, count), words.count);
    const auto *from = reinterpret_cast<const uint8_t *>(bytes.constData());
    for (int k = in.first; k < in.end; ++k)
        words.words[start + k] = static_cast<uint16_t>(from[2 * k] | (from[2 * k + 1] << 8));
}

void ImageWriteDwords(int start, DwordSpan values, const QByteArray &bytes, int count)
{
    const Overlap in = InsideArray(start, ElementsIn(bytes, 4, count / 2), values.count);
    for (int k = in.first; k < in.end; ++k) {
        uint32_t v = 0;
        for (int b = 3; b >= 0; --b)
            v = (v << 8) | ByteAt(bytes, 4 * k + b);
        values.values[start + k] = v;
    }
}

void ImageReadBits(QByteArray &bytes, BitSpan bits, int start, int count)
{
    const Overlap in = InsideArray(start, count, bits.bits);
    for (int i = in.first; i < in.end; ++i) {
        EnsureIndex(bytes, i);
        bytes[i] = static_cast<char>(BitOf(bits.bytes, start + i));
    }
}

void ImageReadWordBits(QByteArray &bytes, WordSpan words, int start, int count)
{
    const Overlap in = InsideArray(start, count, words.count * 16);
    for (int i = in.first; i < in.end; ++i) {
        EnsureIndex(bytes, i);
        bytes[i] = static_cast<char>(WordBitOf(words.words, start + i));
    }
}

void ImageReadWords(QByteArray &bytes, WordSpan words, int start, int count)
{
    const Overlap in = InsideArray(start, count, words.count);
    for (int k = in.first; k < in.end; ++k) {
        const uint16_t w = words.words[start + k];
        EnsureIndex(bytes, 2 * k + 1);
        bytes[2 * k] = static_cast<char>(w & 0xFF);
        bytes[2 * k + 1] = static_cast<char>(w >> 8);
    }
}

void ImageReadDwords(QByteArray &bytes, DwordSpan values, int start, int count)
{
    const Overlap in = InsideArray(start, count / 2, values.count);
    for (int k = in.first; k < in.end; ++k) {
        const uint32_t v = values.values[start + k];
        EnsureIndex(bytes, 4 * k + 3);
        for (int b = 0; b < 4; ++b)
            bytes[4 * k + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    }
}

void ImageWrite(const ImageTarget &target, int start, const QByteArray &bytes, int count)
{
    switch (target.cells) {
    case Cells::Bits:
        ImageWriteBits(start, target.bits, bytes, count);
        break;
    case Cells::WordBits:
        ImageWriteWordBits(start, target.words, bytes, count);
        break;
    case Cells::Words:
        ImageWriteWords(start, target.words, bytes, count);
        break;
    case Cells::Dwords:
        ImageWriteDwords(start, target.dwords, bytes, count);
        break;
    case Cells::None:
        break;
    }
}

void ImageRead(QByteArray &bytes, const ImageTarget &target, int start, int count)
{
    switch (target.cells) {
    case Cells::Bits:
        ImageReadBits(bytes, target.bits, start, count);
        break;
    case Cells::WordBits:
        ImageReadWordBits(bytes, target.words, start, count);
        break;
    case Cells::Words:
        ImageReadWords(bytes, target.words, start, count);
        break;
    case Cells::Dwords:
        ImageReadDwords(bytes, target.dwords, start, count);
        break;
    case Cells::None:
        break;
    }
}

}  // namespace fx

// SPDX-License-Identifier: MIT
// The local image: array sizes, packing of bits, register bits, words and
// 32-bit counters, the value-byte rules, and clipping of every transfer to
// the array it works on.
#include "core/driver.h"
#include "core/writes.h"
#include "support/driver_fixture.h"
#include "vars/image.h"

#include <QByteArray>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using fx::Area;
using fx::Cells;
using fxtest::DriverTest;

namespace {

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

VarInfo Record(const char *area, int start, int count, const QByteArray &data)
{
    return fxtest::Var(area, start, count, data);
}

// A write record's values shown in the instance's image, as the scheduler
// does once its request is built.
void Apply(const VarInfo &record)
{
    fx::ShowWriteInImage(fx::Driver(), fx::AreaFromName(record.area), record.start, record.data,
                         record.count);
}

struct TargetCase {
    Area area;
    Cells cells;
    int elements;  // bits, words or 32-bit values
};

void PrintTo(const TargetCase &c, std::ostream *os)
{
    *os << "area " << static_cast<int>(c.area);
}

class ImageTargets : public DriverTest, public ::testing::WithParamInterface<TargetCase> { };

}  // namespace

TEST(LocalImage, IsThirteenArraysInsideTheInstance)
{
    EXPECT_EQ(sizeof(fx::LocalImage), 86456u);
    EXPECT_EQ(sizeof(fx::LocalImage::bitsX), 33u);
    EXPECT_EQ(sizeof(fx::LocalImage::bitsSM), 126u);
    EXPECT_EQ(sizeof(fx::LocalImage::wordsR), 65536u);
    EXPECT_EQ(sizeof(fx::LocalImage::dwords32CV), 224u);
}

TEST_P(ImageTargets, SpanTheWholeArrayOfTheArea)
{
    const TargetCase &c = GetParam();
    const fx::ImageTarget t = fx::TargetOf(d.image, c.area);
    EXPECT_EQ(t.cells, c.cells);
    switch (c.cells) {
    case Cells::Bits:
        EXPECT_EQ(t.bits.bits, c.elements);
        break;
    case Cells::WordBits:
    case Cells::Words:
        EXPECT_EQ(t.words.count, c.elements);
        break;
    case Cells::Dwords:
        EXPECT_EQ(t.dwords.count, c.elements);
        break;
    case Cells::None:
        break;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Areas, ImageTargets,
    ::testing::Values(
        TargetCase{Area::X, Cells::Bits, 264}, TargetCase{Area::Y, Cells::Bits, 264},
        TargetCase{Area::M, Cells::Bits, 8000}, TargetCase{Area::SM, Cells::Bits, 1008},
        TargetCase{Area::S, Cells::Bits, 4096}, TargetCase{Area::T, Cells::Bits, 320},
        TargetCase{Area::C, Cells::Bits, 320}, TargetCase{Area::D, Cells::Words, 8000},
        TargetCase{Area::D_bit, Cells::WordBits, 8000}, TargetCase{Area::SD, Cells::Words, 1000},
        TargetCase{Area::R, Cells::Words, 32768}, TargetCase{Area::TV, Cells::Words, 256},
        TargetCase{Area::CV, Cells::Words, 200}, TargetCase{Area::C32, Cells::Dwords, 56},
        TargetCase{Area::None, Cells::None, 0}));
// clang-format on

TEST_F(DriverTest, TargetsPointAtTheInstancesArrays)
{
    EXPECT_EQ(fx::TargetOf(d.image, Area::SM).bits.bytes, d.image.bitsSM);
    EXPECT_EQ(fx::TargetOf(d.image, Area::D_bit).words.words, d.image.wordsD);
    EXPECT_EQ(fx::TargetOf(d.image, Area::D).words.words, d.image.wordsD);
    EXPECT_EQ(fx::TargetOf(d.image, Area::CV).words.words, d.image.wordsCV);
    EXPECT_EQ(fx::TargetOf(d.image, Area::C32).dwords.values, d.image.dwords32CV);
}

TEST_F(DriverTest, AFreshImageReadsZero)
{
    QByteArray values;
    fx::ImageRead(values, fx::TargetOf(d.image, Area::M), 0, 16);
    EXPECT_EQ(values, QByteArray(16, '\0'));
}

// Only a byte of 1 sets a bit; bit k is bit k mod 8 of byte k / 8.
TEST(ImageBits, OnlyOneSetsABit)
{
    uint8_t bytes[2] = {0x00, 0xFF};
    fx::ImageWriteBits(6, fx::BitSpan {bytes, 16}, Bytes({1, 0, 2, 255}), 4);
    EXPECT_EQ(bytes[0], 0x40);
    EXPECT_EQ(bytes[1], 0xFC);
}

TEST(ImageBits, ReadOneByteOfZeroOrOnePerBitLeastSignificantFirst)
{
    uint8_t bytes[2] = {0xA5, 0x0F};
    QByteArray values;
    fx::ImageReadBits(values, fx::BitSpan {bytes, 16}, 0, 12);
    EXPECT_EQ(values, Bytes({1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1}));
}

TEST(ImageBits, RegisterBitKIsBitKMod16OfWordKDiv16)
{
    uint16_t words[11] = {};
    words[10] = 0x8001;
    fx::ImageWriteWordBits(163, fx::WordSpan {words, 11}, Bytes({1}), 1);
    EXPECT_EQ(words[10], 0x8009);
    fx::ImageWriteWordBits(175, fx::WordSpan {words, 11}, Bytes({0}), 1);
    EXPECT_EQ(words[10], 0x0009);
    QByteArray values;
    fx::ImageReadWordBits(values, fx::WordSpan {words, 11}, 163, 2);
    EXPECT_EQ(values, Bytes({1, 0}));
}

TEST(ImageWords, LowByteFirstBothWays)
{
    uint16_t words[2] = {};
    fx::ImageWriteWords(0, fx::WordSpan {words, 2}, Bytes({0x34, 0x12, 0xCD, 0xAB}), 2);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0xABCD);
    QByteArray values;
    fx::ImageReadWords(values, fx::WordSpan {words, 2}, 0, 2);
    EXPECT_EQ(values, Bytes({0x34, 0x12, 0xCD, 0xAB}));
}

TEST(ImageWords, AWordWithoutBothBytesIsLeftAlone)
{
    uint16_t words[2] = {0x1111, 0x2222};
    fx::ImageWriteWords(0, fx::WordSpan {words, 2}, Bytes({0x34, 0x12, 0x56}), 2);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0x2222);
}

// 32-bit counters count 16-bit words: count 4 moves two counters.
TEST(ImageDwords, LeastSignificantByteFirstTwoWordsACounter)
{
    uint32_t values[3] = {0, 0, 7};
    fx::ImageWriteDwords(0, fx::DwordSpan {values, 3},
                         Bytes({0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 9, 9, 9, 9}), 4);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[1], 0xFFFFFFFFu);
    EXPECT_EQ(values[2], 7u);
    values[0] = 0x12345678;
    QByteArray out;
    fx::ImageReadDwords(out, fx::DwordSpan {values, 3}, 0, 3);
    EXPECT_EQ(out, Bytes({0x78, 0x56, 0x34, 0x12})) << "count 3 is one counter";
}

TEST(ImageDwords, ACounterWithoutAllFourBytesIsLeftAlone)
{
    uint32_t values[2] = {5, 6};
    fx::ImageWriteDwords(0, fx::DwordSpan {values, 2}, Bytes({1, 0, 0, 0, 2, 0, 0}), 4);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[1], 6u);
}

// Reads grow the output only as far as they write and keep what lies beyond.
TEST(ImageReads, OverwriteFromIndexZeroAndKeepTheRest)
{
    uint16_t words[3] = {0x0201, 0x0403, 0x0605};
    QByteArray values(10, '\x77');
    fx::ImageReadWords(values, fx::WordSpan {words, 3}, 0, 3);
    EXPECT_EQ(values, Bytes({1, 2, 3, 4, 5, 6, 0x77, 0x77, 0x77, 0x77}));
}

namespace {

// Arrays with guard elements on both sides, so that a transfer that leaves
// its span shows in the guards (and on the heap, to the address sanitizer).
template <typename T> struct Guarded {
    explicit Guarded(int n, T fill) : cells(n + 2 * kGuard, fill), size(n) { }
    T *span() { return cells.data() + kGuard; }
    bool guardsIntact(T fill) const
    {
        for (int i = 0; i < kGuard; ++i) {
            if (cells[i] != fill || cells[kGuard + size + i] != fill)
                return false;
        }
        return true;
    }
    static constexpr int kGuard = 4;
    std::vector<T> cells;
    int size;
};

}  // namespace

// Elements outside the array are simply not transferred: before element 0,
// past the end, and at starts or counts near the limits of int.
TEST(ImageClipping, WritesChangeOnlyElementsInsideTheArray)
{
    const QByteArray ones(40, '\x01');
    struct Case {
        int start;
        int count;
        uint16_t expectBits;  // of the 16-bit array
    };
    const Case cases[] = {
        {-2, 5, 0x0007},       {14, 5, 0xC000},       {16, 3, 0x0000},      {-20, 5, 0x0000},
        {INT_MAX, 40, 0x0000}, {INT_MIN, 40, 0x0000}, {0, INT_MAX, 0xFFFF}, {-3, INT_MAX, 0xFFFF},
    };
    for (const Case &c : cases) {
        Guarded<uint8_t> bits(2, 0x00);
        fx::ImageWriteBits(c.start, fx::BitSpan {bits.span(), 16}, ones, c.count);
        EXPECT_EQ(bits.span()[0] | bits.span()[1] << 8, c.expectBits) << c.start << " " << c.count;
        EXPECT_TRUE(bits.guardsIntact(0x00)) << c.start;

        Guarded<uint16_t> words(1, 0);
        fx::ImageWriteWordBits(c.start, fx::WordSpan {words.span(), 1}, ones, c.count);
        EXPECT_EQ(words.span()[0], c.expectBits) << c.start << " " << c.count;
        EXPECT_TRUE(words.guardsIntact(0)) << c.start;
    }
}

TEST(ImageClipping, WordAndCounterWritesStayInsideTheArray)
{
    const QByteArray data = QByteArray(40, '\x11');
    Guarded<uint16_t> words(4, 0);
    fx::ImageWriteWords(2, fx::WordSpan {words.span(), 4}, data, 5);
    fx::ImageWriteWords(-1, fx::WordSpan {words.span(), 4}, data.left(4), 2);
    fx::ImageWriteWords(INT_MAX, fx::WordSpan {words.span(), 4}, data, 5);
    EXPECT_TRUE(words.guardsIntact(0));
    EXPECT_EQ(std::vector<uint16_t>(words.span(), words.span() + 4),
              (std::vector<uint16_t> {0x1111, 0, 0x1111, 0x1111}));

    Guarded<uint32_t> counters(2, 0);
    fx::ImageWriteDwords(1, fx::DwordSpan {counters.span(), 2}, data, 8);
    fx::ImageWriteDwords(INT_MIN, fx::DwordSpan {counters.span(), 2}, data, 8);
    EXPECT_TRUE(counters.guardsIntact(0));
    EXPECT_EQ(counters.span()[0], 0u);
    EXPECT_EQ(counters.span()[1], 0x11111111u);
}

// Output position i still stands for element start + i; positions of
// elements outside the array are not written, and are 0 where the output
// had to grow past them.
TEST(ImageClipping, ReadsTransferOnlyElementsInsideTheArray)
{
    Guarded<uint16_t> words(2, 0xEEEE);
    words.span()[0] = 0x0201;
    words.span()[1] = 0x0403;
    QByteArray past;
    fx::ImageReadWords(past, fx::WordSpan {words.span(), 2}, 1, 5);
    EXPECT_EQ(past, Bytes({3, 4}));
    QByteArray before;
    fx::ImageReadWords(before, fx::WordSpan {words.span(), 2}, -1, 2);
    EXPECT_EQ(before, Bytes({0, 0, 1, 2}));
    QByteArray kept(4, '\x77');
    fx::ImageReadWords(kept, fx::WordSpan {words.span(), 2}, -1, 2);
    EXPECT_EQ(kept, Bytes({0x77, 0x77, 1, 2}));
    QByteArray none;
    fx::ImageReadWords(none, fx::WordSpan {words.span(), 2}, INT_MAX, INT_MAX);
    fx::ImageReadWords(none, fx::WordSpan {words.span(), 2}, INT_MIN, INT_MAX);
    EXPECT_TRUE(none.isEmpty());

    Guarded<uint8_t> bits(1, 0xFF);
    QByteArray bitValues;
    fx::ImageReadBits(bitValues, fx::BitSpan {bits.span(), 8}, 6, 5);
    EXPECT_EQ(bitValues, Bytes({1, 1}));
    QByteArray registerBits;
    fx::ImageReadWordBits(registerBits, fx::WordSpan {words.span(), 2}, 31, 3);
    EXPECT_EQ(registerBits, Bytes({0}));

    Guarded<uint32_t> counters(1, 0xEEEEEEEE);
    counters.span()[0] = 0x04030201;
    QByteArray counterValues;
    fx::ImageReadDwords(counterValues, fx::DwordSpan {counters.span(), 1}, 0, 6);
    EXPECT_EQ(counterValues, Bytes({1, 2, 3, 4}));
}

// The cases of the instance's own arrays: the array after each one is left
// alone.
TEST_F(DriverTest, TransfersAtTheTopOfAnAreaLeaveTheNextArrayAlone)
{
    d.image.wordsSD[0] = 0x5A5A;
    d.image.wordsCV[0] = 0x5A5A;
    Apply(Record("D_bit", 7999 * 16 + 15, 2, Bytes({1, 1})));
    EXPECT_EQ(d.image.wordsD[7999], 0x8000);
    Apply(Record("D", 7999, 5, QByteArray(10, '\x01')));
    EXPECT_EQ(d.image.wordsD[7999], 0x0101);
    Apply(Record("TV", 255, 3, QByteArray(6, '\x01')));
    EXPECT_EQ(d.image.wordsSD[0], 0x5A5A);
    EXPECT_EQ(d.image.wordsCV[0], 0x5A5A);
    QByteArray values;
    fx::ImageRead(values, fx::TargetOf(d.image, Area::D), 7999, 5);
    EXPECT_EQ(values, Bytes({1, 1}));
}

namespace {

struct ApplyCase {
    const char *area;
    int start;
    int count;
    QByteArray data;
    size_t offset;  // of the byte that must change, within LocalImage
    int expect;
};

void PrintTo(const ApplyCase &c, std::ostream *os)
{
    *os << c.area << " start " << c.start;
}

class ApplyWrite : public DriverTest, public ::testing::WithParamInterface<ApplyCase> { };

}  // namespace

// Each area's values land in its own array and nowhere else.
TEST_P(ApplyWrite, ChangesOneByteOfTheAreasArray)
{
    const ApplyCase &c = GetParam();
    fx::LocalImage expected {};
    reinterpret_cast<uint8_t *>(&expected)[c.offset] = static_cast<uint8_t>(c.expect);
    Apply(Record(c.area, c.start, c.count, c.data));
    EXPECT_EQ(std::memcmp(&expected, &d.image, sizeof expected), 0);
    EXPECT_TRUE(d.imageMutex.tryLock()) << "imageMutex is released";
    d.imageMutex.unlock();
}

#define AT(member, byte) (offsetof(fx::LocalImage, member) + (byte))

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Areas, ApplyWrite,
    ::testing::Values(ApplyCase{"X", 9, 1, Bytes({1}), AT(bitsX, 1), 0x02},
                      ApplyCase{"Y", 0, 1, Bytes({1}), AT(bitsY, 0), 0x01},
                      ApplyCase{"M", 7999, 1, Bytes({1}), AT(bitsM, 999), 0x80},
                      ApplyCase{"SM", 8, 1, Bytes({1}), AT(bitsSM, 1), 0x01},
                      ApplyCase{"S", 4095, 1, Bytes({1}), AT(bitsS, 511), 0x80},
                      ApplyCase{"T", 255, 1, Bytes({1}), AT(bitsT, 31), 0x80},
                      ApplyCase{"C", 3, 1, Bytes({1}), AT(bitsC, 0), 0x08},
                      ApplyCase{"D", 1, 1, Bytes({0x42, 0}), AT(wordsD, 2), 0x42},
                      ApplyCase{"D_bit", 16 + 9, 1, Bytes({1}), AT(wordsD, 3), 0x02},
                      ApplyCase{"SD", 999, 1, Bytes({0x42, 0}), AT(wordsSD, 1998), 0x42},
                      ApplyCase{"R", 32767, 1, Bytes({0, 0x42}), AT(wordsR, 65535), 0x42},
                      ApplyCase{"TV", 2, 1, Bytes({0x42, 0}), AT(wordsTV, 4), 0x42},
                      ApplyCase{"CV", 199, 1, Bytes({0x42, 0}), AT(wordsCV, 398), 0x42},
                      ApplyCase{"32CV", 55, 2, Bytes({0, 0, 0, 0x42}), AT(dwords32CV, 223), 0x42}));
// clang-format on

#undef AT

TEST_F(DriverTest, ApplyingAnUnknownAreaChangesNothing)
{
    const fx::LocalImage before = d.image;
    Apply(Record("Z", 0, 4, QByteArray(8, '\x01')));
    Apply(Record("d", 0, 4, QByteArray(8, '\x01')));
    EXPECT_EQ(std::memcmp(&before, &d.image, sizeof before), 0);
}

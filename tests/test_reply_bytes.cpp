// SPDX-License-Identifier: MIT
// Replies on their own bytes, with no driver instance: their form and
// checksum, the digit rule, the decoders writing into arrays handed to them,
// and completing the word write of a bit write from a register read.
#include "protocol/bitwrite.h"
#include "protocol/decoders.h"
#include "protocol/frames.h"
#include "protocol/replyform.h"
#include "test_replies_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

using fxtest::DataReply;
using fxtest::Hex;
using fxtest::Spaced;

// ---- the form of a reply ----

struct FormCase {
    const char *name;
    const char *bytes;
    int form;
};

void PrintTo(const FormCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplyForms : public ::testing::TestWithParam<FormCase> { };

TEST_P(ReplyForms, IsClassified)
{
    const QByteArray reply = Hex(GetParam().bytes);
    EXPECT_EQ(fx::ClassifyReply(reply, reply.size()), GetParam().form);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ReplyForms,
    ::testing::Values(FormCase {"acknowledge", "06", fx::kAcknowledge},
                      FormCase {"negative acknowledge", "15", fx::kBadForm},
                      FormCase {"lone STX", "02", fx::kBadForm},
                      FormCase {"nothing", "", fx::kBadForm},
                      // 0x31 + 0x32 + 0x03 = 0x66
                      FormCase {"one data byte", "02 31 32 03 36 36", fx::kDataFrame},
                      FormCase {"checksum off by one", "02 31 32 03 36 37", fx::kBadForm},
                      FormCase {"no STX", "01 31 32 03 36 36", fx::kBadForm},
                      FormCase {"ETX not before the checksum", "02 31 32 04 36 36", fx::kBadForm},
                      // 0x46 + 0x46 + 0x03 = 0x8F, upper case only
                      FormCase {"upper-case checksum", "02 46 46 03 38 46", fx::kDataFrame},
                      FormCase {"lower-case checksum", "02 46 46 03 38 66", fx::kBadForm},
                      FormCase {"lower-case data", "02 61 35 03 39 39", fx::kDataFrame},
                      // STX ETX and a checksum carry no data and are never a good reply
                      FormCase {"no data, four bytes", "02 03 30 33", fx::kBadForm},
                      FormCase {"five bytes", "02 31 03 33 34", fx::kBadForm},
                      FormCase {"two acknowledges", "06 06", fx::kBadForm}));

TEST(ReplyFormLength, LooksOnlyAtTheGivenLength)
{
    const QByteArray reply = Hex("06 02 03");
    EXPECT_EQ(fx::ClassifyReply(reply, 1), fx::kAcknowledge);
    // A length beyond the bytes there are is never a good reply.
    EXPECT_EQ(fx::ClassifyReply(Hex("02 31"), 6), fx::kBadForm);
}

// ---- the digit rule ----

struct DigitCase {
    char c;
    int value;
};

TEST(DigitValue, NeverRejectsACharacter)
{
    const DigitCase cases[] = {
        {'0', 0},  {'9', 9},  {'A', 10},   {'F', 15},   {'a', 10},   {'f', 15},
        {':', 10}, {'?', 15}, {'@', 0},    {' ', 0},    {'\x02', 0}, {'G', 0},
        {'Z', 3},  {'z', 3},  {'\x7F', 8}, {'\x80', 0}, {'\xFF', 0},
    };
    for (const DigitCase &c : cases)
        EXPECT_EQ(fx::DigitValue(c.c), c.value)
            << "character 0x" << std::hex << (static_cast<int>(c.c) & 0xFF);
}

// The digit table gives what the character-by-character rule gave, for
// every byte value: the rule is written out here on its own.
TEST(DigitValue, TheTableMatchesTheRuleForEveryByte)
{
    auto rule = [](int v) {
        if (v < 0x30 || v == 0x40 || v > 0x7F)
            return 0;
        if (v <= 0x3F)
            return v - 0x30;
        return (v - 0x37) & 0xF;
    };
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(fx::DigitValue(static_cast<char>(v)), rule(v)) << "byte 0x" << std::hex << v;
}

// ---- the decoders, into arrays handed to them ----

namespace {

enum class Unit { Bits, Words, Dwords };

struct DecoderCase {
    const char *name;
    Unit unit;
    int start;  // item.start: a bit number for Bits, else an element
    int dataChars;  // what the record says its reply carries
    const char *data;  // the reply's data characters
    int count;  // elements the target holds
    std::vector<uint32_t> after;  // the target and two elements past it
};

void PrintTo(const DecoderCase &c, std::ostream *os)
{
    *os << c.name;
}

constexpr uint32_t kUntouched = 0xEE;

template <typename T> std::vector<uint32_t> DecodeInto(const DecoderCase &c)
{
    FrameInfo request {};
    request.dataOffset = 1;
    request.dataChars = c.dataChars;
    request.item.start = c.start;
    const QByteArray reply = DataReply(c.data);
    // Two elements past the target, which nothing may reach.
    std::vector<T> target(static_cast<size_t>(c.count) + 2, static_cast<T>(kUntouched));
    const fx::ReplyBytes bytes = fx::BytesOf(reply);
    if constexpr (sizeof(T) == 1)
        fx::DecodeBits(request, bytes, target.data(), c.count);
    else if constexpr (sizeof(T) == 2)
        fx::DecodeWords(request, bytes, target.data(), c.count);
    else
        fx::DecodeDwords(request, bytes, target.data(), c.count);
    return std::vector<uint32_t>(target.begin(), target.end());
}

class Decoders : public ::testing::TestWithParam<DecoderCase> { };

}  // namespace

TEST_P(Decoders, StoreTheUnitsInsideBothReplyAndTarget)
{
    const DecoderCase &c = GetParam();
    const std::vector<uint32_t> got = c.unit == Unit::Bits    ? DecodeInto<uint8_t>(c)
                                      : c.unit == Unit::Words ? DecodeInto<uint16_t>(c)
                                                              : DecodeInto<uint32_t>(c);
    EXPECT_EQ(got, c.after);
}

constexpr uint32_t E = kUntouched;

INSTANTIATE_TEST_SUITE_P(
    Units, Decoders,
    ::testing::Values(
        // Two characters a byte, high digit first, from byte start / 8.
        DecoderCase {"bytes A5 0F", Unit::Bits, 0, 4, "A50F", 2, {0xA5, 0x0F, E, E}},
        DecoderCase {"bit 8 starts at byte 1", Unit::Bits, 8, 2, "FF", 2, {E, 0xFF, E, E}},
        DecoderCase {"lower-case digits", Unit::Bits, 0, 2, "a5", 1, {0xA5, E, E}},
        DecoderCase {
            "a negative start stores what lies inside", Unit::Bits, -8, 4, "FF01", 1, {0x01, E, E}},
        // Four characters a word, low byte first.
        DecoderCase {"two words", Unit::Words, 1, 8, "3412CDAB", 3, {E, 0x1234, 0xABCD, E, E}},
        DecoderCase {
            "cut at the end of the target", Unit::Words, 1, 8, "3412CDAB", 2, {E, 0x1234, E, E}},
        DecoderCase {
            "units beyond the reply are skipped", Unit::Words, 0, 8, "3412", 2, {0x1234, E, E, E}},
        DecoderCase {"no data", Unit::Words, 0, 0, "3412", 1, {E, E, E}},
        // Eight characters a 32-bit value, least significant byte first.
        DecoderCase {"one counter", Unit::Dwords, 0, 8, "78563412", 1, {0x12345678, E, E}},
        DecoderCase {"the last counter",
                     Unit::Dwords,
                     1,
                     16,
                     "FFFFFFFF01000000",
                     2,
                     {E, 0xFFFFFFFF, E, E}}));

TEST(LastWord, NeedsAllItsCharactersInTheReply)
{
    FrameInfo request {};
    request.dataOffset = 1;
    request.dataChars = 8;
    uint16_t word = 0;
    const QByteArray reply = DataReply("3412CDAB");
    EXPECT_TRUE(fx::LastWord(request, fx::BytesOf(reply), word));
    EXPECT_EQ(word, 0xABCD);
    EXPECT_FALSE(fx::LastWord(request, {reply.constData(), 8}, word));
}

// ---- completing the word write of a bit write ----

namespace {

// The word write of D10 waiting behind its register read, with data 0000.
FrameInfo WaitingWrite(int bit, char value)
{
    FrameInfo f {};
    fx::FillWordWriteFrame(f.request, '0', 0x4000 + 2 * 10, nullptr, 0, 1);
    f.requestLength = f.request.size();
    f.replyLength = 1;
    f.item.start = 16 * 10 + bit;
    f.item.data = QByteArray(1, value);
    return f;
}

}  // namespace

TEST(BitWrite, PutsTheWordReadWithTheBitChangedIntoTheWaitingFrame)
{
    FrameInfo set = WaitingWrite(3, 1);
    fx::PatchBitWrite(set, fx::Area::D_bit, 0x0100);
    // 0x0108 low byte first; 45+31+30+34+30+31+34+30+32+30+38+30+31+03 = 0x29D.
    EXPECT_EQ(Spaced(set.request), "02 45 31 30 34 30 31 34 30 32 30 38 30 31 03 39 44");
    int reg = 0;
    uint16_t word = 0;
    ASSERT_TRUE(fx::WrittenRegisterWord(set, fx::Area::D_bit, reg, word));
    EXPECT_EQ(reg, 10);
    EXPECT_EQ(word, 0x0108);

    // Only a value byte of 1 sets the bit: 0 and 2 clear it.
    for (char value : {'\0', '\2'}) {
        FrameInfo clear = WaitingWrite(8, value);
        fx::PatchBitWrite(clear, fx::Area::D_bit, 0x0101);
        ASSERT_TRUE(fx::WrittenRegisterWord(clear, fx::Area::D_bit, reg, word));
        EXPECT_EQ(word, 0x0001) << int(value);
    }
}

TEST(BitWrite, LeavesEveryOtherFrameAlone)
{
    FrameInfo other = WaitingWrite(3, 1);
    const QByteArray before = other.request;
    fx::PatchBitWrite(other, fx::Area::D, 0xFFFF);
    EXPECT_EQ(Spaced(other.request), Spaced(before));
    int reg = -1;
    uint16_t word = 0;
    EXPECT_FALSE(fx::WrittenRegisterWord(other, fx::Area::D, reg, word));

    FrameInfo read {};
    read.request = Hex("02 45 30 30 34 30 31 34 30 32 03 44 32");
    fx::PatchBitWrite(read, fx::Area::D_bit, 0xFFFF);
    EXPECT_EQ(Spaced(read.request), "02 45 30 30 34 30 31 34 30 32 03 44 32");
    EXPECT_FALSE(fx::WrittenRegisterWord(read, fx::Area::D_bit, reg, word));
}

// SPDX-License-Identifier: MIT
// CheckAddrCorrect: (area, address, length, language, kind) -> (message,
// value written or untouched), for the order of the checks, every area's
// range and format message in both languages, the silent language codes,
// and lengths or texts that leave the int range.
#include "fx3u_driver.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

namespace {

constexpr int kUntouched = -7777;  // what value holds before the call
constexpr bool kWritten = true;
constexpr bool kKept = false;

// The texts as the editor shows them (UTF-8; ASCII punctuation).
const char kKindZh[] = "寄存器和地址类型不匹配!";
const char kKindEn[] = "The register and address type isn't match!";
const char kEmptyZh[] = "寄存器地址不能为空!";
const char kEmptyEn[] = "The register address can not be null!";
const char kSpaceZh[] = "寄存器地址不能包含空格!";
const char kSpaceEn[] = "The register address can not contain spaces!";
const char kNoAreaZh[] = "无此寄存器!";
const char kNoAreaEn[] = "Didn't have this register!";

const char kOctalZh[] = "地址格式:ooo, 范围:0~377";
const char kOctalEn[] = "Address Format:ooo, range:0~377";
const char k7999Zh[] = "地址格式:dddd, 范围:0~7999";
const char k7999En[] = "Address Format:dddd, range:0~7999";
const char kRZh[] = "地址格式:ddddd, 范围:0~32767";
const char kREn[] = "Address Format:ddddd, range:0~32767";
const char kSpecialZh[] = "地址格式:dddd, 范围:8000~8255";
const char kSpecialEn[] = "Address Format:dddd, range:8000~8255";
const char kSZh[] = "地址格式:ddd, 范围:0~999";
const char kSEn[] = "Address Format:ddd, range:0~999";
const char k255Zh[] = "地址格式:ddd, 范围:0~255";
const char k255En[] = "Address Format:ddd, range:0~255";
const char kCVZh[] = "地址格式:ddd, 范围:0~199";
const char kCVEn[] = "Address Format:ddd, range:0~199";
const char k32CVZh[] = "地址格式:ddd, 范围:200~255";
const char k32CVEn[] = "Address Format:ddd, range:200~255";
const char kDbitZh[] = "地址格式:ddd.DD, 范围:0.0~7999.15, DD位地址0~15";
const char kDbitEn[] = "Address Format:ddd, range:0.0~7999.15, DD-bit addresses 0~15";

struct CheckCase {
    const char *area;
    const char *address;
    int length;
    int language;
    int kind;
    const char *message;  // "" when valid or silent
    bool written;
    int value;  // expected when written
};

std::ostream &operator<<(std::ostream &os, const CheckCase &c)
{
    return os << "(" << c.area << ", \"" << c.address << "\", " << c.length << ", " << c.language
              << ", " << c.kind << ")";
}

class CheckAddrCorrectTest : public ::testing::TestWithParam<CheckCase> { };

TEST_P(CheckAddrCorrectTest, GivesMessageAndValue)
{
    const CheckCase &c = GetParam();
    int value = kUntouched;
    const QString message = CheckAddrCorrect(QString::fromUtf8(c.area),
                                             QString::fromUtf8(c.address), &value, c.length,
                                             c.language, c.kind);
    EXPECT_EQ(message.toStdString(), std::string(c.message));
    EXPECT_FALSE(message.isNull());
    EXPECT_EQ(value, c.written ? c.value : kUntouched);
}

const CheckCase kOrderCases[] = {
    // Kind first: bit areas want 0, word areas and unknown names want 1.
    {"D", "100", 1, 1, 0, kKindEn, kKept, 0},
    {"X", "10", 1, 0, 1, kKindZh, kKept, 0},
    {"D_bit", "10.5", 1, 1, 1, kKindEn, kKept, 0},
    {"32CV", "200", 1, 0, 0, kKindZh, kKept, 0},
    {"Q", "12", 1, 1, 0, kKindEn, kKept, 0},
    {"X", "10", 1, 1, 2, kKindEn, kKept, 0},
    {"D", "10", 1, 1, 2, kKindEn, kKept, 0},
    {"Q", "10", 1, 0, -1, kKindZh, kKept, 0},
    {"X", "", 1, 1, 1, kKindEn, kKept, 0},  // kind before emptiness
    {"M", "1 0", 1, 1, 1, kKindEn, kKept, 0},
    // Then emptiness, then spaces; neither writes value.
    {"X", "", 1, 1, 0, kEmptyEn, kKept, 0},
    {"D", "", 1, 0, 1, kEmptyZh, kKept, 0},
    {"Q", "", 1, 1, 1, kEmptyEn, kKept, 0},
    {"M", "1 0", 1, 1, 0, kSpaceEn, kKept, 0},
    {"D", " 10", 1, 0, 1, kSpaceZh, kKept, 0},
    {"D_bit", "10. 5", 1, 1, 0, kSpaceEn, kKept, 0},
    {"R", " ", 1, 1, 1, kSpaceEn, kKept, 0},
    // Names outside the catalogue: decimal value written, then the message.
    {"Q", "12", 1, 1, 1, kNoAreaEn, kWritten, 12},
    {"Q", "12", 1, 0, 1, kNoAreaZh, kWritten, 12},
    {"x", "17", 1, 1, 1, kNoAreaEn, kWritten, 17},
    {"Q", "abc", 1, 1, 1, kNoAreaEn, kWritten, -1},
    {"Q", "12", 5000000, 1, 1, kNoAreaEn, kWritten, 12},
};
INSTANTIATE_TEST_SUITE_P(Order, CheckAddrCorrectTest, ::testing::ValuesIn(kOrderCases));

const CheckCase kRangeCases[] = {
    {"X", "0", 1, 1, 0, "", kWritten, 0},
    {"X", "377", 1, 1, 0, "", kWritten, 255},
    {"X", "400", 1, 1, 0, kOctalEn, kWritten, 256},
    {"X", "8", 1, 1, 0, kOctalEn, kWritten, -1},
    {"X", "370", 8, 1, 0, "", kWritten, 248},
    {"X", "370", 9, 0, 0, kOctalZh, kWritten, 248},
    {"Y", "377", 1, 1, 0, "", kWritten, 255},
    {"Y", "400", 1, 0, 0, kOctalZh, kWritten, 256},
    {"M", "7999", 1, 1, 0, "", kWritten, 7999},
    {"M", "7999", 2, 1, 0, k7999En, kWritten, 7999},
    {"M", "8000", 1, 0, 0, k7999Zh, kWritten, 8000},
    {"M", "-1", 1, 1, 0, k7999En, kWritten, -1},
    {"M", "7a", 1, 1, 0, k7999En, kWritten, -1},
    {"SM", "8000", 1, 1, 0, "", kWritten, 0},
    {"SM", "8255", 1, 1, 0, "", kWritten, 255},
    {"SM", "8256", 1, 0, 0, kSpecialZh, kWritten, 256},
    {"SM", "7999", 1, 1, 0, kSpecialEn, kWritten, -1},
    {"SM", "abc", 1, 1, 0, kSpecialEn, kWritten, -8001},
    {"S", "999", 1, 1, 0, "", kWritten, 999},
    {"S", "1000", 1, 0, 0, kSZh, kWritten, 1000},
    {"S", "990", 11, 1, 0, kSEn, kWritten, 990},
    {"T", "255", 1, 1, 0, "", kWritten, 255},
    {"T", "256", 1, 0, 0, k255Zh, kWritten, 256},
    {"C", "255", 1, 1, 0, "", kWritten, 255},
    {"C", "256", 1, 1, 0, k255En, kWritten, 256},
    {"D", "0", 8000, 1, 1, "", kWritten, 0},
    {"D", "7999", 1, 1, 1, "", kWritten, 7999},
    {"D", "8000", 1, 0, 1, k7999Zh, kWritten, 8000},
    {"D_bit", "0.0", 1, 1, 0, "", kWritten, 0},
    {"D_bit", "7999.15", 1, 1, 0, "", kWritten, 127999},
    {"D_bit", "7999.14", 2, 1, 0, "", kWritten, 127998},
    {"D_bit", "7999.15", 2, 1, 0, kDbitEn, kWritten, 127999},
    {"D_bit", "8000.0", 1, 1, 0, kDbitEn, kWritten, 128000},
    {"D_bit", "100.16", 1, 0, 0, kDbitZh, kWritten, -1},
    {"D_bit", "10", 1, 1, 0, kDbitEn, kWritten, -1},
    {"SD", "8255", 1, 1, 1, "", kWritten, 255},
    {"SD", "8000", 256, 1, 1, "", kWritten, 0},
    {"SD", "8000", 257, 0, 1, kSpecialZh, kWritten, 0},
    {"SD", "", 1, 1, 1, kEmptyEn, kKept, 0},
    {"R", "32767", 1, 1, 1, "", kWritten, 32767},
    {"R", "32767", 2, 1, 1, kREn, kWritten, 32767},
    {"R", "32768", 1, 0, 1, kRZh, kWritten, 32768},
    {"TV", "255", 1, 1, 1, "", kWritten, 255},
    {"TV", "256", 1, 1, 1, k255En, kWritten, 256},
    {"CV", "199", 1, 1, 1, "", kWritten, 199},
    {"CV", "200", 1, 0, 1, kCVZh, kWritten, 200},
    {"CV", "200", 1, 1, 1, kCVEn, kWritten, 200},
    {"32CV", "255", 1, 1, 1, "", kWritten, 55},
    {"32CV", "200", 56, 1, 1, "", kWritten, 0},
    {"32CV", "199", 1, 1, 1, k32CVEn, kWritten, -1},
    {"32CV", "256", 1, 0, 1, k32CVZh, kWritten, 56},
};
INSTANTIATE_TEST_SUITE_P(Range, CheckAddrCorrectTest, ::testing::ValuesIn(kRangeCases));

// Codes other than 0 and 1: every check runs and value is written as usual,
// but no text comes back.
const CheckCase kSilentCases[] = {
    {"D", "100", 1, 2, 0, "", kKept, 0},
    {"X", "", 1, 2, 0, "", kKept, 0},
    {"X", "1 0", 1, -1, 0, "", kKept, 0},
    {"M", "7999", 2, 2, 0, "", kWritten, 7999},
    {"X", "8", 1, 2, 0, "", kWritten, -1},
    {"X", "17", 1, 2, 0, "", kWritten, 15},
    {"Q", "12", 1, 2, 1, "", kWritten, 12},
    {"D_bit", "100.16", 1, 7, 0, "", kWritten, -1},
    {"32CV", "199", 1, INT_MIN, 1, "", kWritten, -1},
};
INSTANTIATE_TEST_SUITE_P(Silent, CheckAddrCorrectTest, ::testing::ValuesIn(kSilentCases));

// Lengths and texts far outside the area never wrap into a valid range, and
// an address past the end is not made valid by a length of zero or below.
const CheckCase kOverflowCases[] = {
    {"M", "0", INT_MAX, 1, 0, k7999En, kWritten, 0},
    {"M", "7999", INT_MAX, 1, 0, k7999En, kWritten, 7999},
    {"D_bit", "134217728.0", 1, 1, 0, kDbitEn, kWritten, INT_MAX},
    {"D_bit", "134217727.15", 1, 1, 0, kDbitEn, kWritten, INT_MAX},
    {"D_bit", "268435456.0", 1, 1, 0, kDbitEn, kWritten, INT_MAX},
    {"D_bit", "-134217729.0", 1, 1, 0, kDbitEn, kWritten, INT_MIN},
    {"SM", "-2147483648", 1, 1, 0, kSpecialEn, kWritten, INT_MIN},
    {"SD", "-2147483000", 1, 0, 1, kSpecialZh, kWritten, INT_MIN},
    {"32CV", "-2147483648", 1, 1, 1, k32CVEn, kWritten, INT_MIN},
    {"32CV", "-2147483648", INT_MAX, 1, 1, k32CVEn, kWritten, INT_MIN},
    {"X", "17777777777", 1, 1, 0, kOctalEn, kWritten, INT_MAX},
    {"M", "7999", 0, 1, 0, "", kWritten, 7999},
    {"M", "8000", 0, 1, 0, k7999En, kWritten, 8000},
    {"M", "9000", -2000, 1, 0, k7999En, kWritten, 9000},
    {"M", "2147483647", INT_MIN, 1, 0, k7999En, kWritten, INT_MAX},
    {"R", "-5", 10, 1, 1, kREn, kWritten, -5},
};
INSTANTIATE_TEST_SUITE_P(Overflow, CheckAddrCorrectTest, ::testing::ValuesIn(kOverflowCases));

TEST(CheckAddrCorrectNullValue, ChecksWithoutStoring)
{
    EXPECT_EQ(CheckAddrCorrect("M", "7999", nullptr, 1, 1, 0).toStdString(), "");
    EXPECT_EQ(CheckAddrCorrect("M", "8000", nullptr, 1, 1, 0).toStdString(), k7999En);
    EXPECT_EQ(CheckAddrCorrect("Q", "1", nullptr, 1, 1, 1).toStdString(), kNoAreaEn);
}

}  // namespace

// SPDX-License-Identifier: MIT
// AddrStringToInt: (area, text) -> address number, for every area's syntax,
// its failure value, and texts whose value leaves the int range.
#include "fx3u_driver.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

namespace {

struct ConvertCase {
    const char *area;
    const char *text;
    int number;
};

std::ostream &operator<<(std::ostream &os, const ConvertCase &c)
{
    return os << "(" << c.area << ", \"" << c.text << "\") -> " << c.number;
}

class AddrStringToIntTest : public ::testing::TestWithParam<ConvertCase> { };

TEST_P(AddrStringToIntTest, GivesTheAddressNumber)
{
    const ConvertCase &c = GetParam();
    EXPECT_EQ(AddrStringToInt(QString::fromUtf8(c.area), QString::fromUtf8(c.text)), c.number);
}

const ConvertCase kConvertCases[] = {
    // X and Y: octal, failure -1.
    {"X", "0", 0},
    {"X", "17", 15},
    {"X", "377", 255},
    {"X", "400", 256},  // no range check here
    {"X", "8", -1},
    {"X", "19", -1},
    {"X", "", -1},
    {"X", "-10", -8},  // a sign is part of the number
    {"Y", "010", 8},
    {"Y", "377", 255},
    {"Y", "9", -1},
    // Plain decimal areas, failure -1, leading zeros accepted.
    {"M", "0", 0},
    {"M", "7999", 7999},
    {"M", "8255", 8255},
    {"M", "0007", 7},
    {"M", "7a", -1},
    {"M", "", -1},
    {"M", "99999999999", -1},  // not an int at all
    {"S", "999", 999},
    {"S", "1000", 1000},
    {"S", "x", -1},
    {"T", "255", 255},
    {"C", "255", 255},
    {"C", "0x10", -1},
    {"D", "7999", 7999},
    {"D", "1.5", -1},
    {"R", "32767", 32767},
    {"R", "32768", 32768},
    {"TV", "255", 255},
    {"CV", "199", 199},
    {"CV", "-3", -3},
    // SM and SD: written value - 8000, failure -8001.
    {"SM", "8000", 0},
    {"SM", "8255", 255},
    {"SM", "7999", -1},
    {"SM", "abc", -8001},
    {"SD", "abc", -8001},
    {"SD", "", -8001},
    {"SD", "8255", 255},
    {"SD", "08100", 100},
    // 32CV: written value - 200, failure -201.
    {"32CV", "200", 0},
    {"32CV", "255", 55},
    {"32CV", "150", -50},
    {"32CV", "", -201},
    {"32CV", "2OO", -201},
    // D_bit: register x 16 + bit, bit 0..15 in at most two characters.
    {"D_bit", "0.0", 0},
    {"D_bit", "10.5", 165},
    {"D_bit", "10.05", 165},
    {"D_bit", "10.15", 175},
    {"D_bit", "7999.15", 127999},
    {"D_bit", "8000.0", 128000},  // syntax only; validation judges the range
    {"D_bit", "010.00", 160},
    {"D_bit", "10.16", -1},
    {"D_bit", "10.-1", -1},
    {"D_bit", "10.005", -1},
    {"D_bit", "10", -1},
    {"D_bit", "1.2.3", -1},
    {"D_bit", "10.", -1},
    {"D_bit", ".5", -1},
    {"D_bit", ".", -1},
    {"D_bit", "", -1},
    {"D_bit", "a.5", -1},
    {"D_bit", "10.b", -1},
    {"D_bit", "-1.5", -11},
    // Names outside the catalogue (matching is exact) read as decimal.
    {"Q", "12", 12},
    {"Q", "abc", -1},
    {"x", "17", 17},
    {"X ", "17", 17},
    {"d_bit", "10", 10},
    {"", "5", 5},
    // Out of the int range: clamped, never wrapped into a valid number.
    {"D_bit", "134217727.15", INT_MAX},
    {"D_bit", "134217728.0", INT_MAX},
    {"D_bit", "2147483647.15", INT_MAX},
    {"D_bit", "-134217728.0", INT_MIN},
    {"D_bit", "-2147483648.15", INT_MIN},
    {"D_bit", "99999999999.1", -1},
    {"SM", "-2147483648", INT_MIN},
    {"SD", "-2147476000", INT_MIN},
    {"SM", "-2147475648", INT_MIN},  // exactly INT_MIN after the offset
    {"SM", "2147483647", 2147475647},
    {"32CV", "-2147483648", INT_MIN},
    {"32CV", "-2147483449", INT_MIN},
    {"X", "17777777777", INT_MAX},
};

INSTANTIATE_TEST_SUITE_P(Areas, AddrStringToIntTest, ::testing::ValuesIn(kConvertCases));

}  // namespace

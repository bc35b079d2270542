// SPDX-License-Identifier: MIT
// The simulated controller's memory: ranges of every area, the packed byte
// layout at the controller's addresses, the maps that alias it, snapshots.
#include "sim/devicetext.h"
#include "sim/live.h"
#include "sim/memory.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

using fxsim::Map;
using fxsim::Memory;

struct RangeCase {
    const char *area;
    int last;  // the last address number held
};

// M stops at 3071: the device map puts Y at the byte after M3071.
const RangeCase kRanges[] = {
    {"X", 255},  {"Y", 255},  {"M", 3071},  {"SM", 255},       {"S", 999},
    {"T", 255},  {"C", 255},  {"D", 7999},  {"SD", 255},       {"R", 32767},
    {"TV", 255}, {"CV", 199}, {"32CV", 55}, {"D_bit", 127999},
};

TEST(SimMemory, HoldsEveryAreaUpToItsLastNumberAndNothingBeyond)
{
    for (const RangeCase &r : kRanges) {
        Memory m;
        EXPECT_TRUE(m.Set(r.area, r.last, 1)) << r.area;
        EXPECT_EQ(m.Get(r.area, r.last), 1u) << r.area;
        EXPECT_TRUE(m.Set(r.area, 0, 1)) << r.area;
        EXPECT_FALSE(m.Set(r.area, r.last + 1, 1)) << r.area;
        EXPECT_FALSE(m.Get(r.area, r.last + 1).has_value()) << r.area;
        EXPECT_FALSE(m.Set(r.area, -1, 1)) << r.area;
        EXPECT_FALSE(m.Get(r.area, -1).has_value()) << r.area;
    }
}

TEST(SimMemory, KnowsOnlyTheCatalogueNamesExactly)
{
    Memory m;
    for (const char *name : {"x", "Q", "", "D ", "dbit", "32cv"}) {
        EXPECT_FALSE(m.Set(name, 0, 1)) << name;
        EXPECT_FALSE(m.Get(name, 0).has_value()) << name;
    }
}

TEST(SimMemory, KeepsTheWidthOfEachElement)
{
    Memory m;
    m.Set("D", 1, 0x12345);
    m.Set("32CV", 1, 0x89ABCDEF);
    m.Set("M", 1, 2);
    EXPECT_EQ(m.Get("D", 1), 0x2345u);
    EXPECT_EQ(m.Get("32CV", 1), 0x89ABCDEFu);
    EXPECT_EQ(m.Get("M", 1), 1u);
}

TEST(SimMemory, LaysOutWordsLowByteFirstAndBitsEightPerByte)
{
    Memory m;
    m.Set("D", 100, 0x1234);
    m.Set("32CV", 3, 0x12345678);
    m.Set("Y", 0, 1);
    m.Set("Y", 7, 1);
    m.Set("Y", 9, 1);
    std::string bytes;
    ASSERT_TRUE(m.Read(Map::Device, 0x40C8, 2, &bytes));
    EXPECT_EQ(bytes, "\x34\x12");
    ASSERT_TRUE(m.Read(Map::Device, 0x0C0C, 4, &bytes));
    EXPECT_EQ(bytes, "\x78\x56\x34\x12");
    ASSERT_TRUE(m.Read(Map::Device, 0x0180, 2, &bytes));
    EXPECT_EQ(bytes, std::string("\x81\x02", 2));
}

TEST(SimMemory, DataRegisterBitsAreBitsOfD)
{
    Memory m;
    m.Set("D", 10, 0x8001);
    EXPECT_EQ(m.Get("D_bit", 10 * 16 + 0), 1u);
    EXPECT_EQ(m.Get("D_bit", 10 * 16 + 15), 1u);
    EXPECT_EQ(m.Get("D_bit", 10 * 16 + 3), 0u);
    m.Set("D_bit", 10 * 16 + 3, 1);
    m.Set("D_bit", 10 * 16 + 15, 0);
    EXPECT_EQ(m.Get("D", 10), 0x0009u);
}

struct AliasCase {
    const char *name;
    Map map;
    uint32_t address;
    const char *area;
    int number;
    std::string bytes;  // written at the address
    uint32_t value;  // the element it sets
};

void PrintTo(const AliasCase &c, std::ostream *os)
{
    *os << c.name;
}

const AliasCase kAliases[] = {
    {"DeviceSDLow", Map::Device, 0x0E00 + 2 * 7, "SD", 7, "\x01\x02", 0x0201},
    {"DeviceSDHigh", Map::Device, 0x8000 + 2 * 7, "SD", 7, "\x01\x02", 0x0201},
    {"ClassicSD", Map::Classic, 0x0E00 + 2 * 7, "SD", 7, "\x01\x02", 0x0201},
    {"DeviceD", Map::Device, 0x4000 + 2 * 5, "D", 5, "\x01\x02", 0x0201},
    {"ClassicD", Map::Classic, 0x1000 + 2 * 5, "D", 5, "\x01\x02", 0x0201},
    {"DeviceTV", Map::Device, 0x1000 + 2 * 5, "TV", 5, "\x01\x02", 0x0201},
    {"ClassicTV", Map::Classic, 0x0800 + 2 * 5, "TV", 5, "\x01\x02", 0x0201},
    {"DeviceCV", Map::Device, 0x0A00 + 2 * 5, "CV", 5, "\x01\x02", 0x0201},
    {"ClassicCV", Map::Classic, 0x0A00 + 2 * 5, "CV", 5, "\x01\x02", 0x0201},
    {"Device32CV", Map::Device, 0x0C00 + 4 * 5, "32CV", 5, "\x01\x02\x03\x04", 0x04030201},
    {"Classic32CV", Map::Classic, 0x0C00 + 4 * 5, "32CV", 5, "\x01\x02\x03\x04", 0x04030201},
    {"ExtensionR", Map::Extension, 2 * 5, "R", 5, "\x01\x02", 0x0201},
    {"DeviceM", Map::Device, 0x0000 + 2, "M", 16, "\x01", 1},
    {"ClassicM", Map::Classic, 0x0100 + 2, "M", 16, "\x01", 1},
    {"DeviceSM", Map::Device, 0x01C0 + 2, "SM", 16, "\x01", 1},
    {"ClassicSM", Map::Classic, 0x01E0 + 2, "SM", 16, "\x01", 1},
    {"DeviceX", Map::Device, 0x0240 + 2, "X", 16, "\x01", 1},
    {"ClassicX", Map::Classic, 0x0080 + 2, "X", 16, "\x01", 1},
    {"DeviceY", Map::Device, 0x0180 + 2, "Y", 16, "\x01", 1},
    {"ClassicY", Map::Classic, 0x00A0 + 2, "Y", 16, "\x01", 1},
    {"DeviceT", Map::Device, 0x0200 + 2, "T", 16, "\x01", 1},
    {"ClassicT", Map::Classic, 0x00C0 + 2, "T", 16, "\x01", 1},
    {"DeviceC", Map::Device, 0x01E0 + 2, "C", 16, "\x01", 1},
    {"ClassicC", Map::Classic, 0x01C0 + 2, "C", 16, "\x01", 1},
    {"DeviceS", Map::Device, 0x0280 + 2, "S", 16, "\x01", 1},
    {"ClassicS", Map::Classic, 0x0000 + 2, "S", 16, "\x01", 1},
};

class AliasTest : public ::testing::TestWithParam<AliasCase> { };

TEST_P(AliasTest, EveryMapReachesTheSameElement)
{
    const AliasCase &a = GetParam();
    Memory m;
    const fxsim::Snapshot before = m.TakeSnapshot();
    ASSERT_TRUE(m.Write(a.map, a.address, a.bytes));
    const std::vector<fxsim::Change> changes = fxsim::Diff(before, m.TakeSnapshot());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].area, a.area);
    EXPECT_EQ(changes[0].number, a.number);
    EXPECT_EQ(changes[0].after, a.value);
    std::string back;
    ASSERT_TRUE(m.Read(a.map, a.address, static_cast<int>(a.bytes.size()), &back));
    EXPECT_EQ(back, a.bytes);
}

INSTANTIATE_TEST_SUITE_P(BothMaps, AliasTest, ::testing::ValuesIn(kAliases),
                         [](const ::testing::TestParamInfo<AliasCase> &row) {
                             return std::string(row.param.name);
                         });

TEST(SimMemory, SpecialDataRegistersAnswerAtBothDeviceAddresses)
{
    Memory m;
    m.Set("SD", 255, 0xBEEF);
    std::string low, high;
    ASSERT_TRUE(m.Read(Map::Device, 0x0E00 + 2 * 255, 2, &low));
    ASSERT_TRUE(m.Read(Map::Device, 0x8000 + 2 * 255, 2, &high));
    EXPECT_EQ(low, "\xEF\xBE");
    EXPECT_EQ(high, low);
    EXPECT_FALSE(m.Read(Map::Device, 0x8000 + 2 * 256, 2, &high));
}

TEST(SimMemory, ARangeReachingOutsideChangesNothing)
{
    Memory m;
    const fxsim::Snapshot before = m.TakeSnapshot();
    std::string bytes;
    EXPECT_FALSE(m.Write(Map::Device, 0x4000 + 2 * 7999, std::string(4, '\x55')));
    EXPECT_FALSE(m.Write(Map::Extension, 0xFFFF, std::string(2, '\x55')));
    EXPECT_FALSE(m.Write(Map::Device, 0x019F, std::string(2, '\x55')));  // Y7x, then a gap
    EXPECT_FALSE(m.Read(Map::Device, 0x019F, 2, &bytes));
    EXPECT_FALSE(m.Read(Map::Classic, 0x0200, 1, &bytes));
    EXPECT_EQ(m.TakeSnapshot(), before);
    EXPECT_TRUE(m.Read(Map::Device, 0x017F, 2, &bytes));  // M3071..., then Y0...: contiguous
}

TEST(SimMemory, ForcesAddressBitMemoryOnly)
{
    Memory m;
    EXPECT_TRUE(m.Force(Map::Device, 0x0C00 + 5, true));
    EXPECT_EQ(m.Get("Y", 5), 1u);
    EXPECT_TRUE(m.Force(Map::Classic, 0x0500 + 5, false));
    EXPECT_EQ(m.Get("Y", 5), 0u);
    EXPECT_FALSE(m.Force(Map::Device, 0x0A00 * 8, true));  // CV0
    EXPECT_FALSE(m.Force(Map::Extension, 0, true));
    EXPECT_FALSE(m.Force(Map::Device, 0xFFFF, true));
}

TEST(SimMemory, DiffListsEachChangedElementWithBothValues)
{
    Memory m;
    m.Set("D", 3, 7);
    const fxsim::Snapshot before = m.TakeSnapshot();
    m.Set("D", 3, 9);
    m.Set("X", 8, 1);
    m.Set("32CV", 55, 0xFFFFFFFF);
    const std::vector<fxsim::Change> c = fxsim::Diff(before, m.TakeSnapshot());
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].area, "X");
    EXPECT_EQ(c[0].number, 8);
    EXPECT_EQ(c[1].area, "D");
    EXPECT_EQ(c[1].before, 7u);
    EXPECT_EQ(c[1].after, 9u);
    EXPECT_EQ(c[2].area, "32CV");
    EXPECT_EQ(c[2].number, 55);
    m.Clear();
    EXPECT_EQ(m.TakeSnapshot(), Memory().TakeSnapshot());
}

struct DeviceTextCase {
    const char *text;
    const char *area;  // null: not a device of the memory
    int number;
};

const DeviceTextCase kDeviceTexts[] = {
    {"D100", "D", 100},
    {"X17", "X", 15},
    {"Y10", "Y", 8},
    {"SM8000", "SM", 0},
    {"SD8255", "SD", 255},
    {"32CV200", "32CV", 0},
    {"32CV255", "32CV", 55},
    {"D_bit10.3", "D_bit", 163},
    {"D_bit7999.15", "D_bit", 127999},
    {"CV5", "CV", 5},
    {"C5", "C", 5},
    {"TV3", "TV", 3},
    {"T3", "T", 3},
    {"S999", "S", 999},
    {"M3071", "M", 3071},
    {"R32767", "R", 32767},
    {"X8", nullptr, 0},
    {"SM7999", nullptr, 0},
    {"32CV256", nullptr, 0},
    {"D_bit10.16", nullptr, 0},
    {"D_bit10", nullptr, 0},
    {"S1000", nullptr, 0},
    {"M3072", nullptr, 0},
    {"Q1", nullptr, 0},
    {"D", nullptr, 0},
    {"D-1", nullptr, 0},
    {"d100", nullptr, 0},
    {"D8000", nullptr, 0},
};

TEST(SimDeviceText, SplitsAreaAndAddressNumber)
{
    for (const DeviceTextCase &c : kDeviceTexts) {
        std::string area;
        int number = -1;
        const bool ok = fxsim::ParseDevice(c.text, &area, &number);
        EXPECT_EQ(ok, c.area != nullptr) << c.text;
        if (ok && c.area) {
            EXPECT_EQ(area, c.area) << c.text;
            EXPECT_EQ(number, c.number) << c.text;
        }
    }
}

struct SettingCase {
    const char *setting;
    const char *area;  // null: rejected
    int number;
    uint32_t value;
};

const SettingCase kSettings[] = {
    {"D100=1234", "D", 100, 1234},
    {"M5=1", "M", 5, 1},
    {"D1=-1", "D", 1, 0xFFFF},
    {"D2=0x8000", "D", 2, 0x8000},
    {"32CV200=0x12345678", "32CV", 0, 0x12345678},
    {"32CV201=-2", "32CV", 1, 0xFFFFFFFE},
    {"D_bit3.2=1", "D_bit", 50, 1},
    {" D 100 = 5", "D", 100, 5},
    {"D1=65536", nullptr, 0, 0},
    {"D1=-32769", nullptr, 0, 0},
    {"M5=2", nullptr, 0, 0},
    {"D100", nullptr, 0, 0},
    {"D100=", nullptr, 0, 0},
    {"D100=abc", nullptr, 0, 0},
    {"Q1=1", nullptr, 0, 0},
};

TEST(SimDeviceText, AppliesInitialValuesAndRejectsMalformedOnes)
{
    for (const SettingCase &c : kSettings) {
        Memory m;
        const fxsim::Snapshot before = m.TakeSnapshot();
        std::string error;
        const bool ok = fxsim::ApplySetting(m, c.setting, &error);
        EXPECT_EQ(ok, c.area != nullptr) << c.setting;
        if (c.area) {
            EXPECT_EQ(m.Get(c.area, c.number), c.value) << c.setting;
        } else {
            EXPECT_FALSE(error.empty()) << c.setting;
            EXPECT_EQ(m.TakeSnapshot(), before) << c.setting;
        }
    }
}

TEST(SimLive, CountsAndBlinksFromTheValuesThere)
{
    Memory m;
    m.Set("D", 0, 100);
    for (uint64_t tick = 1; tick <= 5; ++tick)
        fxsim::LiveTick(m, tick);
    EXPECT_EQ(m.Get("D", 0), 105u);
    EXPECT_EQ(m.Get("32CV", 0), 5u);
    EXPECT_EQ(m.Get("CV", 0), 0u);
    EXPECT_EQ(m.Get("Y", 0), 1u);
    for (uint64_t tick = 6; tick <= 10; ++tick)
        fxsim::LiveTick(m, tick);
    EXPECT_EQ(m.Get("CV", 0), 1u);
    EXPECT_EQ(m.Get("Y", 0), 0u);
}

}  // namespace

// SPDX-License-Identifier: MIT
// Frame fields, checksum and the device address map.
#include "protocol/devicemap.h"
#include "protocol/frames.h"
#include "test_frames_hex.h"

#include <gtest/gtest.h>

using fxtest::Hex;
using fxtest::Shown;

TEST(HexDigit, GivesUpperCaseDigitsOfTheLowNibble)
{
    const char digits[] = "0123456789ABCDEF";
    for (int v = 0; v < 16; ++v) {
        EXPECT_EQ(fx::HexDigit(v), digits[v]) << v;
        EXPECT_EQ(fx::HexDigit(v + 0x30), digits[v]) << "high bits are cut off";
    }
}

// Read of D100, two words: bytes 1 to 10 (E 0 0 4 0 C 8 0 4 ETX) sum to 0x1EB.
TEST(FrameChecksum, SumsFromAfterStxUpToAndIncludingEtx)
{
    QByteArray frame = Hex("02 45 30 30 34 30 43 38 30 34 03");
    EXPECT_EQ(fx::FrameChecksum(frame, 10), 0xEB);
    frame[0] = 0x7F;
    EXPECT_EQ(fx::FrameChecksum(frame, 10), 0xEB) << "STX is not summed";
    frame[10] = 0x04;
    EXPECT_EQ(fx::FrameChecksum(frame, 10), 0xEC) << "ETX is summed";
    EXPECT_EQ(fx::FrameChecksum(frame, 9), 0xE8) << "nothing after the ETX index";
}

TEST(FrameLayouts, ReadWordWriteAndForce)
{
    EXPECT_EQ(Shown(fx::ReadFrame('0', 0x40C8, 4)),
              Shown(Hex("02 45 30 30 34 30 43 38 30 34 03 45 42")));
    EXPECT_EQ(Shown(fx::WordWriteFrame('0', 0x4000, Hex("34 12"), 1)),
              Shown(Hex("02 45 31 30 34 30 30 30 30 32 33 34 31 32 03 39 39")));
    EXPECT_EQ(Shown(fx::ForceFrame(true, 0x0C05)), Shown(Hex("02 45 37 30 35 30 43 03 35 37")));
    EXPECT_EQ(Shown(fx::ForceFrame(false, 0x0064)), Shown(Hex("02 45 38 36 34 30 30 03 34 41")));
}

// Fields keep only the bits that fit their digits: address 0x14000 goes
// out as 4000, a count of 0x102 as 02.
TEST(FrameLayouts, WideValuesLoseTheirHighBits)
{
    EXPECT_EQ(Shown(fx::ReadFrame('0', 0x14000, 0x102)), Shown(fx::ReadFrame('0', 0x4000, 0x02)));
    EXPECT_EQ(Shown(fx::ForceFrame(true, 0x10C05)), Shown(fx::ForceFrame(true, 0x0C05)));
}

TEST(FrameLayouts, WordWriteSendsZeroForMissingDataBytes)
{
    EXPECT_EQ(Shown(fx::WordWriteFrame('0', 0x4000, Hex("05"), 2)),
              Shown(Hex("02 45 31 30 34 30 30 30 30 34 30 35 30 30 30 30 30 30 03 35 36")));
    EXPECT_EQ(fx::WordWriteFrameLength(2), 21);
}

TEST(DeviceMap, OneRowPerAreaInCatalogueOrder)
{
    for (int i = 0; i < fx::kAreaCount; ++i) {
        const fx::Area area = static_cast<fx::Area>(i);
        ASSERT_NE(fx::FindDeviceMap(area), nullptr);
        EXPECT_EQ(fx::FindDeviceMap(area)->area, area);
        EXPECT_EQ(fx::FindDeviceMap(area)->elementBytes == 0, fx::IsBitArea(area));
    }
    EXPECT_EQ(fx::FindDeviceMap(fx::Area::None), nullptr);
}

// Reads address bit memory by byte, forces address the same memory by bit.
TEST(DeviceMap, ForceNumberIsEightTimesTheReadByteAddress)
{
    int forced = 0;
    for (int i = 0; i < fx::kAreaCount; ++i) {
        const fx::DeviceMap &map = *fx::FindDeviceMap(static_cast<fx::Area>(i));
        if (map.forceBase == fx::kNoCommand)
            continue;
        ++forced;
        EXPECT_EQ(map.forceBase, 8 * map.readBase) << FindArea(map.area)->name;
    }
    EXPECT_EQ(forced, 6);
}

TEST(DeviceMap, WritesReachTheCatalogueRangeAndMOnlyUpToM3071)
{
    using fx::Area;
    EXPECT_EQ(fx::WritableElements(*fx::FindDeviceMap(Area::M)), 3072);
    EXPECT_EQ(fx::WritableElements(*fx::FindDeviceMap(Area::Y)), 256);
    EXPECT_EQ(fx::WritableElements(*fx::FindDeviceMap(Area::SD)), 256);
    EXPECT_EQ(fx::WritableElements(*fx::FindDeviceMap(Area::D)), 8000);
    EXPECT_EQ(fx::WritableElements(*fx::FindDeviceMap(Area::C32)), 56);
    EXPECT_EQ(fx::ReadableBytes(*fx::FindDeviceMap(Area::M)), 384);
    // SM and C end where C's and T's read bytes begin; T has nothing after it.
    EXPECT_EQ(fx::ReadableBytes(*fx::FindDeviceMap(Area::SM)), 32);
    EXPECT_EQ(fx::ReadableBytes(*fx::FindDeviceMap(Area::C)), 32);
    EXPECT_EQ(fx::ReadableBytes(*fx::FindDeviceMap(Area::T)), -1);
}

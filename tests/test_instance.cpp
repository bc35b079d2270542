// SPDX-License-Identifier: MIT
#include "support/driver_fixture.h"

using fxtest::DriverTest;

TEST(Instance, StartsEmptyWithZeroImage)
{
    fxtest::ResetDriver();
    Mitsubishi_FX3U_FX3G fresh;
    EXPECT_EQ(static_cast<int>(fresh.curListKind), 100);
    EXPECT_EQ(fresh.writeBurst, 0);
    EXPECT_EQ(fresh.onceBurst, 0);
    EXPECT_EQ(fresh.successCount, 0);
    EXPECT_FALSE(fresh.linkFailed);
    EXPECT_EQ(fresh.comInfo, nullptr);
    EXPECT_EQ(fresh.callback, nullptr);
    EXPECT_TRUE(fresh.readVarList.isEmpty());
    EXPECT_TRUE(fresh.writeVarList.isEmpty());
    EXPECT_TRUE(fresh.onceReadVarList.isEmpty());
    EXPECT_TRUE(fresh.frameList.isEmpty());
    const auto *bytes = reinterpret_cast<const unsigned char *>(&fresh.image);
    EXPECT_TRUE(
        std::all_of(bytes, bytes + sizeof fresh.image, [](unsigned char b) { return b == 0; }));
}

TEST_F(DriverTest, SetComInfoClearsOnlyItsTwoWords)
{
    ComInfo other;
    int32_t *words = reinterpret_cast<int32_t *>(&other);
    for (int i = 0; i < 19; ++i)
        words[i] = 1000 + i;
    SetComInfo(&other);
    EXPECT_EQ(d.comInfo, &other);
    for (int i = 0; i < 19; ++i) {
        const int offset = 4 * i;
        const int32_t want = offset == 40 || offset == 52 ? 0 : 1000 + i;
        EXPECT_EQ(words[i], want) << "word at byte " << offset;
    }
    SetComInfo(&info);
    EXPECT_EQ(d.comInfo, &info);
}

TEST_F(DriverTest, FlashLocalRegisterKeepsArgumentOrder)
{
    FlashLocalRegister(7, -8, 9);
    EXPECT_EQ(d.flashValues[0], 7);
    EXPECT_EQ(d.flashValues[1], -8);
    EXPECT_EQ(d.flashValues[2], 9);
}

namespace {
void FirstCallback(int, int, int, int)
{
}
void SecondCallback(int, int, int, int)
{
}
}  // namespace

TEST_F(DriverTest, RegistCallBackFuncIntfReplacesBoth)
{
    RegistCallBackFuncIntf(FirstCallback, 5);
    RegistCallBackFuncIntf(SecondCallback, 6);
    EXPECT_EQ(d.callback, &SecondCallback);
    EXPECT_EQ(d.callbackUser, 6);
}

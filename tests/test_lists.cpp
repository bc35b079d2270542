// SPDX-License-Identifier: MIT
#include "support/driver_fixture.h"

#include <limits>
#include <vector>

using fxtest::DriverTest;
using fxtest::Var;

namespace {

struct Block {
    int start;
    int count;
    bool operator==(const Block &o) const { return start == o.start && count == o.count; }
};

std::vector<Block> OnceBlocks()
{
    std::vector<Block> out;
    for (int i = 0; i < fx::Driver().onceReadVarList.size(); ++i) {
        const VarInfo &v = fx::Driver().onceReadVarList.at(i);
        out.push_back({v.start, v.count});
    }
    return out;
}

void PrintTo(const Block &b, std::ostream *os)
{
    *os << "{" << b.start << ", " << b.count << "}";
}

struct OnceCase {
    const char *area;
    int start;
    int count;
    int per;
    std::vector<Block> blocks;
};

void PrintTo(const OnceCase &c, std::ostream *os)
{
    *os << c.area << " start " << c.start << " count " << c.count << " per " << c.per;
}

class OnceReadConversion : public DriverTest, public ::testing::WithParamInterface<OnceCase> { };

}  // namespace

TEST_P(OnceReadConversion, QueuesTheBlocksOfOneVariable)
{
    const OnceCase &c = GetParam();
    info.blockSize = c.per;
    VarInfo v = Var(c.area, c.start, c.count);
    const int size = AddListOnceReadVar(&v);
    EXPECT_EQ(size, static_cast<int>(c.blocks.size()));
    EXPECT_EQ(OnceBlocks(), c.blocks);
    for (int i = 0; i < d.onceReadVarList.size(); ++i)
        EXPECT_EQ(d.onceReadVarList.at(i).area, QString::fromLatin1(c.area));
}

INSTANTIATE_TEST_SUITE_P(
    Areas, OnceReadConversion,
    ::testing::Values(
        // Bit runs start at the byte that holds the first bit and always get one byte more.
        OnceCase {"X", 13, 3, 32, {{8, 2}}}, OnceCase {"M", 0, 8, 32, {{0, 2}}},
        OnceCase {"Y", 7, 1, 32, {{0, 2}}},
        OnceCase {"M", 0, 560, 32, {{0, 32}, {256, 32}, {512, 7}}},
        OnceCase {"C", 0, 0, 32, {{0, 1}}}, OnceCase {"D_bit", 163, 1, 32, {{10, 1}}},
        OnceCase {"D_bit", 175, 1, 32, {{10, 2}}},
        OnceCase {"D_bit", 0, 1024, 32, {{0, 32}, {32, 32}, {64, 1}}},
        OnceCase {"D", 100, 70, 32, {{100, 32}, {132, 32}, {164, 6}}},
        OnceCase {"R", 5, 64, 32, {{5, 32}, {37, 32}}}, OnceCase {"SD", 0, 0, 32, {}},
        OnceCase {"Z", 3, 4, 32, {{3, 4}}},
        // 32-bit counters: every counter read at its own number, nothing past C255.
        OnceCase {"32CV", 0, 2, 32, {{0, 2}}}, OnceCase {"32CV", 0, 9, 4, {{0, 4}, {3, 4}, {6, 3}}},
        OnceCase {"32CV", 54, 10, 32, {{54, 3}}}, OnceCase {"32CV", 3, 1, 32, {}}));

TEST_F(DriverTest, OnceReadLeavesTheLastBlockInTheCallersRecord)
{
    VarInfo v = Var("D", 100, 70);
    v.station = 9;
    v.reserved12 = v.reserved13 = 77;
    AddListOnceReadVar(&v);
    EXPECT_EQ(v.start, 164);
    EXPECT_EQ(v.count, 6);
    EXPECT_EQ(v.station, info.defaultStation);
    EXPECT_EQ(v.reserved12, 0);
    EXPECT_EQ(v.reserved13, 0);
    EXPECT_EQ(d.onceReadVarList.head().station, info.defaultStation);
}

TEST_F(DriverTest, OnceReadKeepsOwnStationWhenStationPerVar)
{
    info.stationPerVar = 1;
    VarInfo v = Var("D", 1, 1);
    v.station = 9;
    AddListOnceReadVar(&v);
    EXPECT_EQ(d.onceReadVarList.head().station, 9);
}

TEST_F(DriverTest, OnceReadQueuesEqualBlocksOnce)
{
    VarInfo a = Var("D", 100, 70);
    VarInfo b = a;
    EXPECT_EQ(AddListOnceReadVar(&a), 3);
    EXPECT_EQ(AddListOnceReadVar(&b), 3);
    VarInfo c = Var("D", 100, 70);
    c.station = 5;
    info.stationPerVar = 1;
    EXPECT_EQ(AddListOnceReadVar(&c), 6);  // differs in station only
}

TEST_F(DriverTest, OnceReadRejectsNegativeStartAndNonPositiveBlockSize)
{
    for (int per : {32, 0, -4}) {
        info.blockSize = per;
        VarInfo v = Var("D", per == 32 ? -1 : 10, 5);
        v.station = 9;
        v.reserved12 = 3;
        EXPECT_EQ(AddListOnceReadVar(&v), 0) << "blockSize " << per;
        EXPECT_TRUE(d.onceReadVarList.isEmpty());
        EXPECT_EQ(v.station, 9);
        EXPECT_EQ(v.reserved12, 3);
        EXPECT_EQ(v.count, 5);
    }
}

TEST_F(DriverTest, OnceReadListHoldsAtMost1024Blocks)
{
    info.blockSize = 1;
    VarInfo v = Var("D", 0, 1030);
    EXPECT_EQ(AddListOnceReadVar(&v), 1024);
    EXPECT_EQ(d.onceReadVarList.at(1023).start, 1023);
}

TEST_F(DriverTest, WriteListHoldsAtMost1024Records)
{
    VarInfo v = Var("D", 0, 1);
    for (int i = 0; i < 1023; ++i) {
        v.start = i;
        ASSERT_EQ(AddListWriteVar(&v, 0), i + 1);
    }
    v.start = 1023;
    EXPECT_EQ(AddListWriteVar(&v, 0), 1024);
    v.start = 5000;
    EXPECT_EQ(AddListWriteVar(&v, 0), 1024);
    EXPECT_EQ(d.writeVarList.size(), 1024);
    EXPECT_EQ(d.writeVarList.at(1023).start, 1023);
}

TEST_F(DriverTest, AddedRecordsAreCopiesThatShareTheQtData)
{
    VarInfo v = Var("Q", -5, 0);
    v.hostCode = 3;
    v.data = QByteArray("\x01\x02", 2);
    EXPECT_EQ(AddListReadVar(&v), 1);
    EXPECT_EQ(AddListReadVar(&v), 2);
    v.start = 99;
    v.data[0] = 7;
    const VarInfo &kept = d.readVarList.head();
    EXPECT_EQ(kept.start, -5);
    EXPECT_EQ(kept.hostCode, 3);
    EXPECT_EQ(kept.area, QStringLiteral("Q"));
    EXPECT_EQ(kept.data, QByteArray("\x01\x02", 2));
    EXPECT_NE(&kept, &d.readVarList.at(1));
}

// A host count near the int range neither overflows the conversion nor has
// to fit in memory: the blocks beyond the full list are simply dropped.
// A count far past the area reads only the area: M5 .. M7999 in blocks of
// 32 bytes, the last holding the rest (with its extra byte).
TEST_F(DriverTest, OnceReadOfAHugeCountReadsOnlyItsArea)
{
    VarInfo v = Var("M", 5, std::numeric_limits<int>::max());
    EXPECT_EQ(AddListOnceReadVar(&v), 32);
    EXPECT_EQ(d.onceReadVarList.at(1).start, 256);
    EXPECT_EQ(v.start, 31 * 256);
    EXPECT_EQ(v.count, (7995 + 5) / 8 + 1 - 31 * 32);
    VarInfo past = Var("D", 8000, 5);
    EXPECT_EQ(AddListOnceReadVar(&past), 32);
}

// Once the list is full, no further block is even considered: the record
// keeps the block that filled it.
TEST_F(DriverTest, OnceReadStopsWhenTheListIsFull)
{
    for (int i = 0; i < 1020; ++i) {
        VarInfo v = Var("R", i, 1);
        AddListOnceReadVar(&v);
    }
    info.blockSize = 1;
    VarInfo v = Var("D", 0, 8000);
    EXPECT_EQ(AddListOnceReadVar(&v), 1024);
    EXPECT_EQ(v.start, 3);
    EXPECT_EQ(d.onceReadVarList.at(1023).start, 3);
}

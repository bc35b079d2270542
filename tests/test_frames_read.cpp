// SPDX-License-Identifier: MIT
// Read requests: golden frames for every area, SD blocks split at element
// 255, the 32CV count convention, and the end of M's address map.
#include "protocol/builders.h"
#include "test_frames_hex.h"
#include "vars/image.h"

#include <climits>
#include <ostream>

using fxtest::DriverTest;
using fxtest::Expected;
using fxtest::ExpectRecord;
using fxtest::ExpectSameItem;
using fxtest::Hex;
using fxtest::Shown;
using fxtest::Var;

namespace {

struct ReadCase {
    const char *area;
    int start;
    int count;
    Expected frame;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.area << " start " << c.start << " count " << c.count;
}

// The builders are pure: a record in, the frames of its exchange out; reads
// are cut where the driver's image ends, as the driver builds them.
fx::ExchangeFrames Read(const VarInfo &block)
{
    const fx::Area area = fx::AreaFromName(block.area);
    return fx::MakeReadFrames(block, area, fx::ImageElements(area));
}

class ReadFrames : public ::testing::Test, public ::testing::WithParamInterface<ReadCase> { };

}  // namespace

TEST_P(ReadFrames, OneFrameCopyingTheBlock)
{
    const ReadCase &c = GetParam();
    VarInfo block = Var(c.area, c.start, c.count);
    block.hostCode = 3;
    block.hostId = 77;
    block.addrText = QStringLiteral("text");
    block.station = 4;
    const fx::ExchangeFrames f = Read(block);
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(f.area, fx::AreaFromName(block.area));
    ExpectRecord(f.frames[0], c.frame);
    ExpectSameItem(f.frames[0].item, block);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Areas, ReadFrames,
    ::testing::Values(
        // Worked examples of the protocol.
        ReadCase{"D", 100, 2, {"02 45 30 30 34 30 43 38 30 34 03 45 42", 12, 1, 8}},
        ReadCase{"X", 0, 2, {"02 45 30 30 30 32 34 30 30 32 03 44 30", 8, 1, 4}},
        ReadCase{"R", 10, 3, {"02 45 30 36 30 30 31 34 30 36 03 44 39", 16, 1, 12}},
        ReadCase{"M", 13, 2, {"02 45 30 30 30 30 30 31 30 32 03 43 42", 8, 1, 4}},
        ReadCase{"T", 40, 1, {"02 45 30 30 30 32 30 35 30 31 03 44 30", 6, 1, 2}},
        ReadCase{"D_bit", 100, 1, {"02 45 30 30 34 30 43 38 30 32 03 45 39", 8, 1, 4}},
        ReadCase{"TV", 10, 4, {"02 45 30 30 31 30 31 34 30 38 03 44 36", 20, 1, 16}},
        ReadCase{"CV", 0, 1, {"02 45 30 30 30 41 30 30 30 32 03 44 42", 8, 1, 4}},
        ReadCase{"32CV", 3, 2, {"02 45 30 30 30 43 30 43 30 34 03 46 32", 12, 1, 8}},
        ReadCase{"32CV", 0, 5, {"02 45 30 30 30 43 30 30 31 30 03 44 43", 36, 1, 32}},
        ReadCase{"32CV", 0, 1, {"02 45 30 30 30 43 30 30 30 30 03 44 42", 4, 1, 0}},
        ReadCase{"SD", 255, 1, {"02 45 30 30 30 46 46 45 30 32 03 30 42", 8, 1, 4}},
        ReadCase{"SD", 300, 1, {"02 45 30 30 38 32 35 38 30 32 03 45 31", 8, 1, 4}},
        // One more case per row of the address map, at the top of each area.
        ReadCase{"X", 248, 1, {"02 45 30 30 30 32 35 46 30 31 03 45 36", 6, 1, 2}},
        ReadCase{"Y", 16, 1, {"02 45 30 30 30 31 38 32 30 31 03 44 34", 6, 1, 2}},
        ReadCase{"M", 3064, 1, {"02 45 30 30 30 31 37 46 30 31 03 45 37", 6, 1, 2}},
        ReadCase{"SM", 8, 3, {"02 45 30 30 30 31 43 31 30 33 03 45 30", 10, 1, 6}},
        ReadCase{"S", 800, 4, {"02 45 30 30 30 32 45 34 30 34 03 45 37", 12, 1, 8}},
        ReadCase{"C", 248, 1, {"02 45 30 30 30 31 46 46 30 31 03 46 36", 6, 1, 2}},
        ReadCase{"D", 7999, 1, {"02 45 30 30 37 45 37 45 30 32 03 30 32", 8, 1, 4}},
        ReadCase{"SD", 0, 1, {"02 45 30 30 30 45 30 30 30 32 03 44 46", 8, 1, 4}},
        ReadCase{"R", 32767, 1, {"02 45 30 36 46 46 46 45 30 32 03 32 37", 8, 1, 4}},
        ReadCase{"TV", 255, 1, {"02 45 30 30 31 31 46 45 30 32 03 46 37", 8, 1, 4}},
        ReadCase{"CV", 199, 1, {"02 45 30 30 30 42 38 45 30 32 03 46 39", 8, 1, 4}},
        ReadCase{"32CV", 55, 2, {"02 45 30 30 30 43 44 43 30 34 03 30 36", 12, 1, 8}},
        // M reads stop at M3071: the block is cut to the bytes up to there.
        ReadCase{"M", 3064, 4, {"02 45 30 30 30 31 37 46 30 31 03 45 37", 6, 1, 2}},
        ReadCase{"M", 2048, 200, {"02 45 30 30 30 31 30 30 38 30 03 44 31", 260, 1, 256}},
        // SM and C reads stop at 255: the bytes after them are C's and T's.
        ReadCase{"SM", 248, 4, {"02 45 30 30 30 31 44 46 30 31 03 46 34", 6, 1, 2}},
        ReadCase{"C", 248, 4, {"02 45 30 30 30 31 46 46 30 31 03 46 36", 6, 1, 2}},
        // Every read stops where its area's range ends: what the image holds
        // for it, below address 0x10000.
        ReadCase{"R", 32747, 28, {"02 45 30 36 46 46 44 36 32 41 03 32 37", 88, 1, 84}},
        ReadCase{"D", 7990, 20, {"02 45 30 30 37 45 36 43 31 34 03 30 32", 44, 1, 40}},
        ReadCase{"TV", 250, 10, {"02 45 30 30 31 31 46 34 30 43 03 46 37", 28, 1, 24}},
        ReadCase{"32CV", 50, 10, {"02 45 30 30 30 43 43 38 31 38 03 46 46", 52, 1, 48}},
        ReadCase{"T", 312, 4, {"02 45 30 30 30 32 32 37 30 31 03 44 34", 6, 1, 2}},
        ReadCase{"SD", 995, 10, {"02 45 30 30 38 37 43 36 30 41 03 30 31", 24, 1, 20}},
        // No more than a two-digit byte count can say: 255 bytes, 127 words.
        ReadCase{"M", 0, 300, {"02 45 30 30 30 30 30 30 46 46 03 46 34", 514, 1, 510}},
        ReadCase{"D", 0, 200, {"02 45 30 30 34 30 30 30 46 45 03 46 37", 512, 1, 508}}));
// clang-format on

namespace {

struct SplitCase {
    int start;
    int count;
    Expected lower;
    Expected upper;
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << "SD start " << c.start << " count " << c.count;
}

class SdSplitReads : public ::testing::Test, public ::testing::WithParamInterface<SplitCase> { };

}  // namespace

// The second record's item says where its reply belongs: element 256.
TEST_P(SdSplitReads, TwoFramesTheSecondFromElement256)
{
    const SplitCase &c = GetParam();
    const VarInfo block = Var("SD", c.start, c.count);
    const fx::ExchangeFrames f = Read(block);
    ASSERT_EQ(f.count, 2);
    ExpectRecord(f.frames[0], c.lower);
    ExpectRecord(f.frames[1], c.upper);
    ExpectSameItem(f.frames[0].item, block);
    VarInfo upper = block;
    upper.start = 256;
    ExpectSameItem(f.frames[1].item, upper);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Blocks, SdSplitReads,
    ::testing::Values(SplitCase{255, 2, {"02 45 30 30 30 46 46 45 30 32 03 30 42", 8, 1, 4}, {"02 45 30 30 38 32 30 30 30 32 03 44 34", 8, 1, 4}},
                      SplitCase{250, 10, {"02 45 30 30 30 46 46 34 30 43 03 30 42", 28, 1, 24}, {"02 45 30 30 38 32 30 30 30 38 03 44 41", 20, 1, 16}}));
// clang-format on

namespace {

struct NoFrameCase {
    const char *area;
    int start;
    int count;
};

void PrintTo(const NoFrameCase &c, std::ostream *os)
{
    *os << c.area << " start " << c.start << " count " << c.count;
}

class ReadsWithoutFrame : public ::testing::Test,
                          public ::testing::WithParamInterface<NoFrameCase> { };

}  // namespace

TEST_P(ReadsWithoutFrame, GiveNoFrame)
{
    const NoFrameCase &c = GetParam();
    EXPECT_EQ(Read(Var(c.area, c.start, c.count)).count, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Blocks, ReadsWithoutFrame,
                         ::testing::Values(NoFrameCase{"Z", 0, 1}, NoFrameCase{"d", 0, 1},
                                           NoFrameCase{"", 0, 1},
                                           // Wholly past M3071, or before M0.
                                           NoFrameCase{"M", 3072, 1}, NoFrameCase{"M", 7992, 2},
                                           NoFrameCase{"M", -8, 2}, NoFrameCase{"M", INT_MAX, 1},
                                           // Wholly outside the area's range.
                                           NoFrameCase{"R", 32768, 1}, NoFrameCase{"D", 8000, 1},
                                           NoFrameCase{"D", -1, 2}, NoFrameCase{"TV", 256, 1},
                                           NoFrameCase{"32CV", 56, 2}, NoFrameCase{"X", 264, 1},
                                           NoFrameCase{"X", -8, 1}, NoFrameCase{"SD", 1000, 1},
                                           NoFrameCase{"D_bit", 8000, 1}, NoFrameCase{"R", INT_MAX, 1},
                                           // A negative number of bytes.
                                           NoFrameCase{"X", 0, -1}, NoFrameCase{"D", 0, -1},
                                           NoFrameCase{"32CV", 0, 0}));
// clang-format on

// Served through the exports, a block without a frame queues nothing and
// leaves the exchange's counters as they were.
TEST_F(DriverTest, ABlockWithoutAFrameLeavesTheCounters)
{
    info.framesPerExchange = 7;
    info.framesDone = 5;
    VarInfo block = Var("M", 3072, 1);
    AddListReadVar(&block);
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_TRUE(d.frameList.isEmpty());
    EXPECT_EQ(info.framesPerExchange, 7);
    EXPECT_EQ(info.framesDone, 5);

    VarInfo sd = Var("SD", 250, 10);
    AddListReadVar(&sd);
    ComCommunication();
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(info.framesPerExchange, 2);
    EXPECT_EQ(info.framesDone, 0);
}

TEST(ReadBuilder, ABlockBuiltTwiceGivesIdenticalRecords)
{
    const VarInfo block = Var("TV", 10, 4);
    const fx::ExchangeFrames first = Read(block);
    const fx::ExchangeFrames second = Read(block);
    ASSERT_EQ(first.count, 1);
    ASSERT_EQ(second.count, 1);
    EXPECT_EQ(Shown(first.frames[0].request), Shown(second.frames[0].request));
    EXPECT_EQ(first.frames[0].replyLength, second.frames[0].replyLength);
    EXPECT_EQ(first.frames[0].dataChars, second.frames[0].dataChars);
}

// The record is the frames' own copy: the caller's block may go away.
TEST(ReadBuilder, TheRecordOutlivesTheBlock)
{
    fx::ExchangeFrames f;
    {
        VarInfo block = Var("D", 100, 2);
        block.addrText = QStringLiteral("D100");
        f = Read(block);
        block.area = QStringLiteral("R");
        block.start = 0;
    }
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(f.frames[0].item.area, QStringLiteral("D"));
    EXPECT_EQ(f.frames[0].item.addrText, QStringLiteral("D100"));
    EXPECT_EQ(f.frames[0].item.start, 100);
}

// A count wider than its two digits never goes out cut: the block is read
// as far as one request can carry, and the reply length says the same.
TEST(ReadBuilder, ACountWiderThanItsDigitsIsCutToWhatOneRequestCarries)
{
    const fx::ExchangeFrames f = Read(Var("R", 0, 200));
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(Shown(f.frames[0].request), Shown(Hex("02 45 30 36 30 30 30 30 46 45 03 46 39")));
    EXPECT_EQ(f.frames[0].replyLength, 512);
    EXPECT_EQ(f.frames[0].dataChars, 508);
}

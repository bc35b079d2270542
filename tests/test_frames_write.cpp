// SPDX-License-Identifier: MIT
// Write requests: golden force and word-write frames, the image step, the
// clipping of writes to their own area, and the two frames of a bit write
// into a data register.
#include "core/driver.h"
#include "protocol/builders.h"
#include "test_frames_hex.h"

#include <climits>
#include <cstring>
#include <ostream>

using fxtest::DriverTest;
using fxtest::Expected;
using fxtest::ExpectRecord;
using fxtest::ExpectSameItem;
using fxtest::Hex;
using fxtest::Shown;
using fxtest::Var;
using fxtest::WriteVar;

namespace {

struct WriteCase {
    const char *area;
    int start;
    int count;
    const char *data;
    Expected frame;
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.area << " start " << c.start << " count " << c.count << " data " << c.data;
}

// The builders are pure: a record in, the frames of its exchange out.
fx::WriteExchange Write(const VarInfo &record)
{
    return fx::MakeWriteFrames(record, fx::AreaFromName(record.area));
}

class WriteFrames : public ::testing::Test, public ::testing::WithParamInterface<WriteCase> { };

}  // namespace

TEST_P(WriteFrames, OneFrameCopyingTheRecord)
{
    const WriteCase &c = GetParam();
    VarInfo record = WriteVar(c.area, c.start, c.count, c.data);
    record.hostCode = 2;
    record.hostId = 9;
    const fx::WriteExchange w = Write(record);
    ASSERT_EQ(w.exchange.count, 1);
    ExpectRecord(w.exchange.frames[0], c.frame);
    ExpectSameItem(w.exchange.frames[0].item, record);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Areas, WriteFrames,
    ::testing::Values(
        // Worked examples of the protocol.
        WriteCase{"Y", 5, 1, "01", {"02 45 37 30 35 30 43 03 35 37", 1, 0, 0}},
        WriteCase{"M", 100, 1, "00", {"02 45 38 36 34 30 30 03 34 41", 1, 0, 0}},
        WriteCase{"M", 100, 1, "02", {"02 45 38 36 34 30 30 03 34 41", 1, 0, 0}},
        WriteCase{"C", 10, 1, "01", {"02 45 37 30 41 30 46 03 36 36", 1, 0, 0}},
        WriteCase{"S", 100, 1, "01", {"02 45 37 36 34 31 34 03 34 45", 1, 0, 0}},
        WriteCase{"SM", 2, 1, "00", {"02 45 38 30 32 30 45 03 35 37", 1, 0, 0}},
        WriteCase{"D", 0, 1, "34 12", {"02 45 31 30 34 30 30 30 30 32 33 34 31 32 03 39 39", 1, 0, 0}},
        WriteCase{"R", 10, 1, "01 00", {"02 45 31 36 30 30 31 34 30 32 30 31 30 30 03 39 37", 1, 0, 0}},
        WriteCase{"32CV", 1, 2, "78 56 34 12", {"02 45 31 30 30 43 30 34 30 34 37 38 35 36 33 34 31 32 03 38 38", 1, 0, 0}},
        WriteCase{"TV", 5, 2, "10 00 20 00", {"02 45 31 30 31 30 30 41 30 34 31 30 30 30 32 30 30 30 03 36 32", 1, 0, 0}},
        WriteCase{"SD", 10, 1, "AB CD", {"02 45 31 30 30 45 31 34 30 32 41 42 43 44 03 45 46", 1, 0, 0}},
        // One more case per row of the address map, at the top of each area.
        WriteCase{"T", 255, 1, "01", {"02 45 37 46 46 31 30 03 36 43", 1, 0, 0}},
        WriteCase{"M", 3071, 1, "01", {"02 45 37 46 46 30 42 03 37 44", 1, 0, 0}},
        WriteCase{"Y", 0, 1, "", {"02 45 38 30 30 30 43 03 35 33", 1, 0, 0}},
        WriteCase{"CV", 199, 1, "FF 7F", {"02 45 31 30 30 42 38 45 30 32 46 46 37 46 03 30 33", 1, 0, 0}},
        // Value bytes past 2 x count are not sent; missing ones go out as 0.
        WriteCase{"D", 0, 1, "34 12 56 78", {"02 45 31 30 34 30 30 30 30 32 33 34 31 32 03 39 39", 1, 0, 0}},
        WriteCase{"D", 0, 2, "05", {"02 45 31 30 34 30 30 30 30 34 30 35 30 30 30 30 30 30 03 35 36", 1, 0, 0}},
        // Writes that run past the end of their area are cut there.
        WriteCase{"D", 7998, 4, "01 00 02 00 03 00 04 00", {"02 45 31 30 37 45 37 43 30 34 30 31 30 30 30 32 30 30 03 38 36", 1, 0, 0}},
        WriteCase{"SD", 254, 4, "11 00 22 00 33 00 44 00", {"02 45 31 30 30 46 46 43 30 34 31 31 30 30 32 32 30 30 03 39 32", 1, 0, 0}},
        WriteCase{"32CV", 55, 4, "01 00 00 00 02 00 00 00", {"02 45 31 30 30 43 44 43 30 34 30 31 30 30 30 30 30 30 03 38 38", 1, 0, 0}}));
// clang-format on

namespace {

struct UnsentCase {
    const char *area;
    int start;
    int count;
    const char *data;
};

void PrintTo(const UnsentCase &c, std::ostream *os)
{
    *os << c.area << " start " << c.start << " count " << c.count;
}

class WritesWithoutFrame : public DriverTest, public ::testing::WithParamInterface<UnsentCase> { };

}  // namespace

// Nothing reaches the controller, and so nothing reaches the image either,
// though the image has room there: served through the exports, the record
// queues no frame and leaves the counters and the image as they were.
TEST_P(WritesWithoutFrame, QueueNothingAndLeaveCountersAndImage)
{
    const UnsentCase &c = GetParam();
    const fx::WriteExchange w = Write(WriteVar(c.area, c.start, c.count, c.data));
    EXPECT_EQ(w.exchange.count, 0);

    info.framesPerExchange = 7;
    info.framesDone = 5;
    const fx::LocalImage before = d.image;
    VarInfo record = WriteVar(c.area, c.start, c.count, c.data);
    AddListWriteVar(&record, 0);
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_TRUE(d.frameList.isEmpty());
    EXPECT_EQ(info.framesPerExchange, 7);
    EXPECT_EQ(info.framesDone, 5);
    EXPECT_EQ(std::memcmp(&before, &d.image, sizeof before), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Records, WritesWithoutFrame,
    ::testing::Values(
        // Forces outside the area: Y400, M3072 (which would switch Y0), M3077 (Y5).
        UnsentCase{"Y", 256, 1, "01"}, UnsentCase{"M", 3072, 1, "01"},
        UnsentCase{"M", 3077, 1, "01"}, UnsentCase{"M", -1, 1, "01"},
        UnsentCase{"S", 1000, 1, "01"}, UnsentCase{"SM", 256, 1, "01"},
        // Word writes starting outside the area, or of no words.
        UnsentCase{"SD", 256, 1, "05 00"}, UnsentCase{"D", 8000, 1, "05 00"},
        UnsentCase{"D", -1, 2, "05 00 06 00"}, UnsentCase{"32CV", 56, 2, "01 00 00 00"},
        UnsentCase{"TV", 256, 1, "05 00"}, UnsentCase{"CV", 200, 1, "05 00"},
        UnsentCase{"R", INT_MAX, 1, "05 00"}, UnsentCase{"D", 0, 0, "05 00"},
        UnsentCase{"D", 0, -3, "05 00"},
        // More words than a two-digit byte count can say: never sent in part.
        UnsentCase{"D", 0, 128, ""}, UnsentCase{"R", 100, 200, ""},
        // Bit writes into a register outside D0..D7999.
        UnsentCase{"D_bit", 128000, 1, "01"}, UnsentCase{"D_bit", -1, 1, "01"},
        UnsentCase{"D_bit", INT_MAX, 1, "01"},
        // No area.
        UnsentCase{"Q", 0, 1, "01"}, UnsentCase{"y", 0, 1, "01"}));
// clang-format on

// The most words one frame carries: its byte count reads FE; and a longer
// record cut at the end of its area to as many goes out as well.
TEST(WriteBuilder, AWordWriteOfAsManyWordsAsItsByteCountSaysGoesOut)
{
    const std::pair<int, int> records[] = {{0, 127}, {32768 - 127, 200}};
    for (const auto &r : records) {
        const fx::WriteExchange w = Write(WriteVar("R", r.first, r.second, ""));
        ASSERT_EQ(w.exchange.count, 1) << r.first;
        const QByteArray &frame = w.exchange.frames[0].request;
        EXPECT_EQ(frame.size(), 4 * 127 + 13);
        EXPECT_EQ(frame.mid(8, 2), QByteArray("FE"));
    }
}

namespace {

int Acknowledge()
{
    QByteArray ack(1, '\x06');
    return DataCom(&ack);
}

// Serves one write record through the exports: the scheduler builds and
// queues its frames and the image takes its step. The frames it queued;
// each is then acknowledged, so that the next record can be served.
int Serve(const VarInfo &write)
{
    VarInfo record = write;
    AddListWriteVar(&record, 0);
    if (!ComCommunication())
        return 0;
    const int frames = fx::Driver().frameList.size();
    for (int i = 0; i < frames; ++i)
        Acknowledge();
    return frames;
}

}  // namespace

// With a healthy link, the host sees its write as soon as the request exists.
TEST_F(DriverTest, TheImageShowsAWriteOnceItsRequestIsBuilt)
{
    info.framesPerExchange = 7;
    info.framesDone = 5;
    VarInfo first = WriteVar("D", 5, 2, "34 12 CD AB");
    AddListWriteVar(&first, 0);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(info.framesPerExchange, 1);
    EXPECT_EQ(info.framesDone, 0);
    EXPECT_EQ(d.image.wordsD[5], 0x1234) << "before any reply";
    Acknowledge();
    Serve(WriteVar("M", 9, 1, "01"));
    Serve(WriteVar("32CV", 2, 2, "78 56 34 12"));
    EXPECT_EQ(d.image.wordsD[5], 0x1234);
    EXPECT_EQ(d.image.wordsD[6], 0xABCD);
    EXPECT_EQ(d.image.bitsM[1], 0x02);
    EXPECT_EQ(d.image.dwords32CV[2], 0x12345678u);
}

TEST_F(DriverTest, NoImageStepWhileTheLinkIsDown)
{
    d.linkFailed = true;
    VarInfo x = WriteVar("X", 0, 1, "01");
    VarInfo word = WriteVar("D", 5, 1, "34 12");
    AddListWriteVar(&x, 0);
    AddListWriteVar(&word, 0);
    EXPECT_EQ(ComCommunication(), nullptr) << "X has no frame";
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(d.frameList.size(), 1);
    EXPECT_EQ(d.image.wordsD[5], 0);
    EXPECT_EQ(d.image.bitsX[0], 0);
}

// X cannot be written to the controller, but the image takes the value.
TEST_F(DriverTest, AnXWriteOnlyChangesTheImage)
{
    info.framesPerExchange = 7;
    info.framesDone = 5;
    EXPECT_EQ(Serve(WriteVar("X", 3, 2, "01 01")), 0);
    EXPECT_TRUE(d.frameList.isEmpty());
    EXPECT_EQ(info.framesPerExchange, 7);
    EXPECT_EQ(info.framesDone, 5);
    EXPECT_EQ(d.image.bitsX[0], 0x18);
}

// The image takes what went out: the part inside the area, zeros for
// missing value bytes, the one bit a force switches.
TEST_F(DriverTest, TheImageStepAppliesThePartThatWasSent)
{
    d.image.wordsD[1] = 0x1234;
    d.image.wordsSD[256] = 0x5555;
    d.image.dwords32CV[0] = 0x77;
    d.image.bitsM[12] = 0x01;
    int frames = Serve(WriteVar("D", 0, 2, "05"));
    frames += Serve(WriteVar("SD", 254, 4, "11 00 22 00 33 00 44 00"));
    frames += Serve(WriteVar("32CV", 55, 4, "01 00 00 00 02 00 00 00"));
    frames += Serve(WriteVar("M", 96, 3, "00 01 01"));
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(d.image.wordsD[0], 5);
    EXPECT_EQ(d.image.wordsD[1], 0) << "sent as 0";
    EXPECT_EQ(d.image.wordsSD[254], 0x11);
    EXPECT_EQ(d.image.wordsSD[255], 0x22);
    EXPECT_EQ(d.image.wordsSD[256], 0x5555) << "not sent";
    EXPECT_EQ(d.image.dwords32CV[55], 1u);
    EXPECT_EQ(d.image.dwords32CV[0], 0x77u);
    EXPECT_EQ(d.image.bitsM[12], 0x00) << "only M96 was forced";
}

TEST(WriteBuilder, AWriteBuiltTwiceGivesIdenticalRecords)
{
    const VarInfo record = WriteVar("TV", 5, 2, "10 00 20 00");
    const fx::WriteExchange first = Write(record);
    const fx::WriteExchange second = Write(record);
    ASSERT_EQ(first.exchange.count, 1);
    ASSERT_EQ(second.exchange.count, 1);
    EXPECT_EQ(Shown(first.exchange.frames[0].request), Shown(second.exchange.frames[0].request));
}

namespace {

struct BitWriteCase {
    int start;  // register x 16 + bit
    Expected read;
    Expected write;
};

void PrintTo(const BitWriteCase &c, std::ostream *os)
{
    *os << "D_bit start " << c.start;
}

class RegisterBitWrites : public ::testing::Test,
                          public ::testing::WithParamInterface<BitWriteCase> { };

}  // namespace

// A read of the register, whose item is the record turned into that
// register's read, then its word write with data 0000 waiting to be filled
// in from the reply, whose item is the record itself.
TEST_P(RegisterBitWrites, ReadTheRegisterThenWriteItBack)
{
    const BitWriteCase &c = GetParam();
    VarInfo record = WriteVar("D_bit", c.start, 1, "01");
    record.hostCode = 4;
    record.hostId = 12;
    const fx::WriteExchange w = Write(record);
    ASSERT_EQ(w.exchange.count, 2);
    ExpectRecord(w.exchange.frames[0], c.read);
    ExpectRecord(w.exchange.frames[1], c.write);
    VarInfo read = record;
    read.start = c.start / 16;
    read.opKind = 2;
    ExpectSameItem(w.exchange.frames[0].item, read);
    ExpectSameItem(w.exchange.frames[1].item, record);
    EXPECT_FALSE(w.showsInImage);
    const QByteArray &write = w.exchange.frames[1].request;
    EXPECT_EQ(write.mid(10, 4), QByteArray("0000")) << "the data digits the reply fills in";
    EXPECT_EQ(write.at(14), 0x03);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Registers, RegisterBitWrites,
    ::testing::Values(
        // D10 bit 3.
        BitWriteCase{163, {"02 45 30 30 34 30 31 34 30 32 03 44 33", 8, 1, 4}, {"02 45 31 30 34 30 31 34 30 32 30 30 30 30 03 39 34", 1, 0, 0}},
        // D7999 bit 15, the last of the area.
        BitWriteCase{127999, {"02 45 30 30 37 45 37 45 30 32 03 30 32", 8, 1, 4}, {"02 45 31 30 37 45 37 45 30 32 30 30 30 30 03 43 33", 1, 0, 0}},
        // D0 bit 0.
        BitWriteCase{0, {"02 45 30 30 34 30 30 30 30 32 03 43 45", 8, 1, 4}, {"02 45 31 30 34 30 30 30 30 32 30 30 30 30 03 38 46", 1, 0, 0}}));
// clang-format on

// The image follows from the register read, not from the record.
TEST_F(DriverTest, ARegisterBitWriteLeavesTheImageAlone)
{
    VarInfo record = WriteVar("D_bit", 163, 1, "01");
    AddListWriteVar(&record, 0);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(d.frameList.size(), 2);
    EXPECT_EQ(info.framesPerExchange, 2);
    EXPECT_EQ(info.framesDone, 0);
    EXPECT_EQ(d.image.wordsD[10], 0);
}

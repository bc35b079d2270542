// SPDX-License-Identifier: MIT
// Reply decoding: the data characters of a good reply, as GetRegisterData
// returns them afterwards, for every memory area.
#include "core/decode.h"
#include "core/driver.h"
#include "support/driver_fixture.h"
#include "test_replies_support.h"

#include <algorithm>
#include <cstring>
#include <ostream>

using fxtest::Answer;
using fxtest::DataReply;
using fxtest::DriverTest;
using fxtest::Hex;
using fxtest::Spaced;
using fxtest::Var;

namespace {

QByteArray Get(const char *area, int address, int count)
{
    QByteArray values;
    GetRegisterData(QString::fromLatin1(area), address, 0, values, count);
    return values;
}

struct DecodeCase {
    const char *name;
    const char *area;  // of the read block
    int start;
    int count;
    const char *data;  // data characters of the reply
    const char *getArea;
    int getAddress;
    int getCount;
    const char *values;  // what GetRegisterData gives afterwards
};

void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class DecodeArea : public DriverTest, public ::testing::WithParamInterface<DecodeCase> { };

}  // namespace

TEST_P(DecodeArea, StoresWhatTheBlockRead)
{
    const DecodeCase &c = GetParam();
    VarInfo block = Var(c.area, c.start, c.count);
    AddListReadVar(&block);
    FrameInfo *request = ComCommunication();
    ASSERT_NE(request, nullptr);
    const QByteArray data(c.data);
    ASSERT_EQ(request->replyLength, data.size() + 4);
    EXPECT_EQ(Answer(DataReply(data)), 1);
    EXPECT_EQ(Spaced(Get(c.getArea, c.getAddress, c.getCount)), Spaced(Hex(c.values)));
}

INSTANTIATE_TEST_SUITE_P(
    Areas, DecodeArea,
    ::testing::Values(
        // Bits: two characters a byte, high digit first; bit 0 is the lowest bit.
        DecodeCase {"M bytes A5 0F", "M", 0, 2, "A50F", "M", 0, 16,
                    "01 00 01 00 00 01 00 01 01 01 01 01 00 00 00 00"},
        DecodeCase {"X10 to X17", "X", 8, 1, "FF", "X", 0, 16,
                    "00 00 00 00 00 00 00 00 01 01 01 01 01 01 01 01"},
        DecodeCase {"Y", "Y", 0, 1, "81", "Y", 0, 8, "01 00 00 00 00 00 00 01"},
        DecodeCase {"SM8000 on", "SM", 0, 1, "81", "SM", 0, 8, "01 00 00 00 00 00 00 01"},
        DecodeCase {"S16 to S23", "S", 16, 1, "02", "S", 16, 8, "00 01 00 00 00 00 00 00"},
        DecodeCase {"T", "T", 0, 1, "80", "T", 0, 8, "00 00 00 00 00 00 00 01"},
        DecodeCase {"C248 to C255", "C", 248, 1, "01", "C", 248, 8, "01 00 00 00 00 00 00 00"},
        DecodeCase {"lower-case data", "M", 0, 1, "a5", "M", 0, 8, "01 00 01 00 00 01 00 01"},
        // Words: four characters, low byte first.
        DecodeCase {"D100 and D101", "D", 100, 2, "3412CDAB", "D", 100, 2, "34 12 CD AB"},
        DecodeCase {"D_bit reads whole D words", "D_bit", 100, 2, "3412CDAB", "D", 100, 2,
                    "34 12 CD AB"},
        DecodeCase {"D_bit bits of the word read", "D_bit", 10, 1, "0801", "D_bit", 163, 2,
                    "01 00"},
        DecodeCase {"SD", "SD", 10, 1, "FFFF", "SD", 10, 1, "FF FF"},
        DecodeCase {"R at its last word", "R", 32767, 1, "0100", "R", 32767, 1, "01 00"},
        DecodeCase {"TV", "TV", 5, 1, "2301", "TV", 5, 1, "23 01"},
        DecodeCase {"CV", "CV", 199, 1, "3412", "CV", 199, 1, "34 12"},
        // 32-bit counters: eight characters, least significant byte first.
        DecodeCase {"C200", "32CV", 0, 2, "78563412", "32CV", 0, 2, "78 56 34 12"},
        DecodeCase {"C200 and C201", "32CV", 0, 3, "7856341201000080", "32CV", 0, 4,
                    "78 56 34 12 01 00 00 80"},
        DecodeCase {"C255", "32CV", 55, 2, "FFFFFFFF", "32CV", 55, 2, "FF FF FF FF"}));

TEST_F(DriverTest, BitReadReplacesOnlyItsOwnBytes)
{
    info.runMode = 0;
    SetRegisterData("X", 0, 0, QByteArray(16, '\x01'), 16);
    info.runMode = 2;
    VarInfo block = Var("X", 8, 1);
    AddListReadVar(&block);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(DataReply("00")), 1);
    EXPECT_EQ(Spaced(Get("X", 0, 16)),
              Spaced(Hex("01 01 01 01 01 01 01 01 00 00 00 00 00 00 00 00")));
}

TEST_F(DriverTest, RoadOfOneCyclicRead)
{
    ReadVarItem item {};
    item.area = QStringLiteral("D");
    item.start = 100;
    item.count = 1;
    QList<ReadVarItem> items {item};
    ASSERT_EQ(ReCreatReadVarList(items), 1);
    FrameInfo *request = ComCommunication();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(Spaced(request->request), "02 45 30 30 34 30 43 38 30 32 03 45 39");
    EXPECT_EQ(request->requestLength, 13);
    EXPECT_EQ(request->replyLength, 8);
    EXPECT_EQ(Answer(Hex("02 33 34 31 32 03 43 44")), 1);
    EXPECT_TRUE(d.frameList.isEmpty());
    EXPECT_EQ(d.successCount, 1);
    EXPECT_EQ(Spaced(Get("D", 100, 1)), "34 12");
}

TEST_F(DriverTest, SplitSdReadStoresEachReplyAtItsOwnStart)
{
    VarInfo block = Var("SD", 250, 10);
    AddListReadVar(&block);
    VarInfo other = Var("D", 0, 1);
    AddListReadVar(&other);

    FrameInfo *first = ComCommunication();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->replyLength, 28);
    EXPECT_EQ(info.framesPerExchange, 2);
    EXPECT_EQ(Answer(DataReply("010002000300040005000600")), 1);
    // Half an exchange: the list does not move and nothing is counted.
    EXPECT_EQ(info.framesDone, 1);
    EXPECT_EQ(d.readVarList.head().area, QStringLiteral("SD"));
    EXPECT_EQ(d.successCount, 0);

    FrameInfo *second = ComCommunication();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->replyLength, 20);
    EXPECT_EQ(second->item.start, 256);
    EXPECT_EQ(Answer(DataReply("0700080009000A00")), 1);
    EXPECT_EQ(d.readVarList.head().area, QStringLiteral("D"));
    EXPECT_EQ(d.successCount, 1);
    EXPECT_EQ(Spaced(Get("SD", 250, 10)),
              "01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00");
}

TEST_F(DriverTest, SplitSdReadGivenUpInItsSecondHalfDropsIt)
{
    info.retryLimit = 0;
    VarInfo block = Var("SD", 255, 2);
    AddListReadVar(&block);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(DataReply("3412")), 1);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(QByteArray()), 41);
    EXPECT_TRUE(d.frameList.isEmpty());
    // The first half stays in the image.
    EXPECT_EQ(Spaced(Get("SD", 255, 2)), "34 12 00 00");
}

// ---- the decoder itself, on request records made here ----

namespace {

FrameInfo ReadRecord(const char *area, int start, int dataChars, int replyLength)
{
    FrameInfo f {};
    f.request = Hex("02 45 30 30 30 30 30 30 30 30 03 30 30");
    f.requestLength = 13;
    f.replyLength = replyLength;
    f.dataOffset = 1;
    f.dataChars = dataChars;
    f.item = Var(area, start, dataChars / 4);
    return f;
}

// Puts a request record in flight, as the scheduler does.
void Queue(const FrameInfo &request)
{
    fx::Driver().frameList.append(request, fx::AreaFromName(request.item.area));
}

}  // namespace

TEST_F(DriverTest, UnknownAreaIsAcceptedAndChangesNothing)
{
    Queue(ReadRecord("Z", 0, 4, 8));
    d.curListKind = fx::ListKind::None;
    EXPECT_EQ(Answer(DataReply("FFFF")), 1);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&d.image);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof d.image, [](unsigned char b) { return b == 0; }));
}

TEST_F(DriverTest, DataPastTheEndOfAnArrayIsNotStored)
{
    // CV199 is the last word of its array; the 32-bit counters follow it.
    Queue(ReadRecord("CV", 199, 8, 12));
    d.curListKind = fx::ListKind::None;
    EXPECT_EQ(Answer(DataReply("3412CDAB")), 1);
    EXPECT_EQ(Spaced(Get("CV", 199, 1)), "34 12");
    EXPECT_EQ(Spaced(Get("32CV", 0, 2)), "00 00 00 00");

    Queue(ReadRecord("32CV", 55, 16, 20));
    EXPECT_EQ(Answer(DataReply("0100000002000000")), 1);
    EXPECT_EQ(Spaced(Get("32CV", 55, 2)), "01 00 00 00");

    // A negative start stores only what falls inside the array.
    Queue(ReadRecord("M", -8, 4, 8));
    EXPECT_EQ(Answer(DataReply("FF01")), 1);
    EXPECT_EQ(Spaced(Get("M", 0, 2)), "01 00");
}

TEST_F(DriverTest, UnitsBeyondTheReplyAreSkipped)
{
    info.runMode = 0;
    SetRegisterData("D", 0, 0, Hex("11 11 22 22"), 2);
    // A record that accepts a reply of any length, and a reply that
    // carries one word of the two.
    Queue(ReadRecord("D", 0, 8, -1));
    d.curListKind = fx::ListKind::None;
    EXPECT_EQ(Answer(DataReply("3412")), 1);
    EXPECT_EQ(Spaced(Get("D", 0, 2)), "34 12 22 22");
}

// The decoder alone: a reply and a request record in, the image changed,
// with no driver instance.
TEST(DecodeReply, StoresIntoTheImageItIsGiven)
{
    fx::LocalImage image {};
    FrameInfo request {};
    request.dataOffset = 1;
    request.dataChars = 8;
    request.item.start = 100;
    const QByteArray reply = DataReply("3412CDAB");
    fx::DecodeReply(request, fx::Area::D_bit, fx::BytesOf(reply), image);
    EXPECT_EQ(image.wordsD[100], 0x1234);
    EXPECT_EQ(image.wordsD[101], 0xABCD);

    // Eight bits a byte from byte start / 8; lower-case digits too.
    request.dataChars = 4;
    request.item.start = 16;
    const QByteArray bits = DataReply("a50f");
    fx::DecodeReply(request, fx::Area::Y, fx::BytesOf(bits), image);
    EXPECT_EQ(image.bitsY[2], 0xA5);
    EXPECT_EQ(image.bitsY[3], 0x0F);
}

// SPDX-License-Identifier: MIT
// A bit write into a data register, byte by byte: the register is read, the
// word read comes back with the one bit changed in the word-write frame that
// follows, and once that is acknowledged the image holds the written word.
#include "support/driver_fixture.h"
#include "test_replies_support.h"

#include <ostream>

using fxtest::Ack;
using fxtest::Answer;
using fxtest::Call;
using fxtest::DataReply;
using fxtest::Hex;
using fxtest::Nak;
using fxtest::Spaced;

namespace {

class RegisterBitWrite : public fxtest::CallbackTest {
protected:
    RegisterBitWrite() : CallbackTest(3) { }

    QByteArray Register(int word)
    {
        QByteArray values;
        GetRegisterData(QStringLiteral("D"), word, 0, values, 1);
        return values;
    }
};

struct BitCase {
    const char *name;
    int address;  // D word x 16 + bit
    char value;  // the value byte
    const char *readData;  // the register as the controller sends it
    const char *readFrame;
    const char *writeFrame;
    const char *written;  // the register's bytes afterwards, low byte first
};

void PrintTo(const BitCase &c, std::ostream *os)
{
    *os << c.name;
}

class RegisterBitCases : public RegisterBitWrite, public ::testing::WithParamInterface<BitCase> { };

}  // namespace

TEST_P(RegisterBitCases, WritesTheWordReadWithTheBitChanged)
{
    const BitCase &c = GetParam();
    ASSERT_EQ(SetRegisterData(QStringLiteral("D_bit"), c.address, 0, QByteArray(1, c.value), 1), 1);

    FrameInfo *read = ComCommunication();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Spaced(read->request), c.readFrame);
    EXPECT_EQ(read->replyLength, 8);
    EXPECT_EQ(read->item.opKind, 2);
    EXPECT_EQ(read->item.start, c.address / 16);
    EXPECT_EQ(info.framesPerExchange, 2);
    EXPECT_EQ(Answer(DataReply(c.readData)), 1);
    // Half the exchange: the write waits, nothing is reported yet.
    EXPECT_EQ(d.writeVarList.size(), 1);
    EXPECT_TRUE(fxtest::Calls().empty());
    EXPECT_EQ(info.cycleDone, 0);

    FrameInfo *write = ComCommunication();
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(Spaced(write->request), c.writeFrame);
    EXPECT_EQ(write->requestLength, 17);
    EXPECT_EQ(write->replyLength, 1);
    EXPECT_EQ(Answer(Ack()), 1);
    EXPECT_EQ(Spaced(Register(c.address / 16)), c.written);
    EXPECT_TRUE(d.writeVarList.isEmpty());
    EXPECT_TRUE(d.frameList.isEmpty());
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{3, 0, 0, 1}}));
    // One finished exchange, more than the empty read list holds: a pass.
    EXPECT_EQ(info.cycleDone, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, RegisterBitCases,
    ::testing::Values(
        // D100 holds 0x1234; bit 3 on gives 0x123C, sent as 3C 12.
        BitCase {"D100.3 on", 100 * 16 + 3, 1, "3412", "02 45 30 30 34 30 43 38 30 32 03 45 39",
                 "02 45 31 30 34 30 43 38 30 32 33 43 31 32 03 43 33", "3C 12"},
        // 0xFFFF with bit 4 off: 0xFFEF.
        BitCase {"D100.4 off", 100 * 16 + 4, 0, "FFFF", "02 45 30 30 34 30 43 38 30 32 03 45 39",
                 "02 45 31 30 34 30 43 38 30 32 45 46 46 46 03 30 31", "EF FF"},
        // Only a value byte of 1 means on: 2 clears bit 15.
        BitCase {"D100.15 with value 2", 100 * 16 + 15, 2, "FFFF",
                 "02 45 30 30 34 30 43 38 30 32 03 45 39",
                 "02 45 31 30 34 30 43 38 30 32 46 46 37 46 03 46 33", "FF 7F"},
        BitCase {"D0.0 on", 0, 1, "0000", "02 45 30 30 34 30 30 30 30 32 03 43 45",
                 "02 45 31 30 34 30 30 30 30 32 30 31 30 30 03 39 30", "01 00"},
        // Lower-case digits from the controller are read as upper-case.
        // 0xCDAB with bit 2 on: 0xCDAF.
        BitCase {"D100.2 on over lower-case data", 100 * 16 + 2, 1, "abcd",
                 "02 45 30 30 34 30 43 38 30 32 03 45 39",
                 "02 45 31 30 34 30 43 38 30 32 41 46 43 44 03 46 38", "AF CD"}));

TEST_F(RegisterBitWrite, BitAndValueComeFromTheWaitingFrame)
{
    SetRegisterData(QStringLiteral("D_bit"), 100 * 16 + 3, 0, Hex("01"), 1);
    ASSERT_NE(ComCommunication(), nullptr);
    // Whatever the head of the write list says meanwhile is not used.
    d.writeVarList.clear();
    VarInfo other = fxtest::Var("D_bit", 100 * 16 + 7, 1);
    other.data = Hex("00");
    d.writeVarList.append(other);
    EXPECT_EQ(Answer(DataReply("3412")), 1);
    FrameInfo *write = ComCommunication();
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(Spaced(write->request), "02 45 31 30 34 30 43 38 30 32 33 43 31 32 03 43 33");
}

TEST_F(RegisterBitWrite, FailedWriteFrameIsSentAgainAsPatched)
{
    SetRegisterData(QStringLiteral("D_bit"), 100 * 16 + 3, 0, Hex("01"), 1);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(QByteArray()), 0);  // the read is retried first
    FrameInfo *read = ComCommunication();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->replyLength, 8);
    EXPECT_EQ(Answer(DataReply("3412")), 1);
    FrameInfo *write = ComCommunication();
    ASSERT_NE(write, nullptr);
    const QByteArray patched = write->request;
    EXPECT_EQ(Answer(Nak()), 0);
    EXPECT_EQ(Spaced(Register(100)), "34 12");
    FrameInfo *again = ComCommunication();
    ASSERT_EQ(again, write);
    EXPECT_EQ(again->request, patched);
    EXPECT_EQ(Answer(Ack()), 1);
    EXPECT_EQ(Spaced(Register(100)), "3C 12");
}

TEST_F(RegisterBitWrite, ReadGivenUpDropsBothFrames)
{
    info.retryLimit = 0;
    SetRegisterData(QStringLiteral("D_bit"), 100 * 16 + 3, 0, Hex("01"), 1);
    ASSERT_NE(ComCommunication(), nullptr);
    ASSERT_EQ(d.frameList.size(), 2);
    EXPECT_EQ(Answer(QByteArray()), 41);
    EXPECT_TRUE(d.frameList.isEmpty());
    EXPECT_TRUE(d.writeVarList.isEmpty());
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{3, 0, 0, 2}}));
    EXPECT_EQ(Spaced(Register(100)), "00 00");
    EXPECT_EQ(ComCommunication(), nullptr);
}

TEST_F(RegisterBitWrite, WriteGivenUpLeavesTheWordRead)
{
    info.retryLimit = 0;
    SetRegisterData(QStringLiteral("D_bit"), 100 * 16 + 3, 0, Hex("01"), 1);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(DataReply("3412")), 1);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(Nak()), 11);
    EXPECT_TRUE(d.frameList.isEmpty());
    EXPECT_TRUE(d.writeVarList.isEmpty());
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{3, 0, 0, 2}}));
    EXPECT_EQ(Spaced(Register(100)), "34 12");
}

TEST_F(RegisterBitWrite, SeveralBitsOfOneRegisterEachSeeTheLastWrite)
{
    // Bits 0 and 1 of D20: the second read brings what the first write left.
    SetRegisterData(QStringLiteral("D_bit"), 20 * 16, 0, Hex("01 01"), 2);
    ASSERT_EQ(d.writeVarList.size(), 2);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(DataReply("0000")), 1);
    FrameInfo *first = ComCommunication();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->request.mid(10, 4), QByteArray("0100"));
    EXPECT_EQ(Answer(Ack()), 1);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(DataReply("0100")), 1);
    FrameInfo *second = ComCommunication();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->request.mid(10, 4), QByteArray("0300"));
    EXPECT_EQ(Answer(Ack()), 1);
    EXPECT_EQ(Spaced(Register(20)), "03 00");
}

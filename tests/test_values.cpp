// SPDX-License-Identifier: MIT
// SetRegisterData and GetRegisterData: write records in controller mode, the
// image in local mode and while the link is down, and reading the image.
#include "support/driver_fixture.h"
#include "test_replies_support.h"
#include "vars/writerecords.h"

#include <climits>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using fxtest::DriverTest;
using fxtest::Hex;
using fxtest::Spaced;

namespace {

QString A(const char *area)
{
    return QString::fromLatin1(area);
}

QByteArray Get(const char *area, int address, int count, QByteArray values = QByteArray())
{
    EXPECT_EQ(GetRegisterData(A(area), address, 0, values, count), 1);
    return values;
}

struct Record {
    int start;
    int count;
    std::string data;
    bool operator==(const Record &o) const
    {
        return start == o.start && count == o.count && data == o.data;
    }
};

void PrintTo(const Record &r, std::ostream *os)
{
    *os << "{" << r.start << ", " << r.count << ", \"" << r.data << "\"}";
}

std::vector<Record> WriteRecords()
{
    std::vector<Record> out;
    const auto &list = fx::Driver().writeVarList;
    for (int i = 0; i < list.size(); ++i)
        out.push_back({list.at(i).start, list.at(i).count, Spaced(list.at(i).data)});
    return out;
}

struct SetCase {
    const char *name;
    const char *area;
    int address;
    int count;
    const char *values;
    int per;
    int result;
    std::vector<Record> records;
};

void PrintTo(const SetCase &c, std::ostream *os)
{
    *os << c.name;
}

class ControllerWrite : public DriverTest, public ::testing::WithParamInterface<SetCase> { };

}  // namespace

TEST_P(ControllerWrite, QueuesRecordsThatEachFitOneRequest)
{
    const SetCase &c = GetParam();
    info.blockSize = c.per;
    EXPECT_EQ(SetRegisterData(A(c.area), c.address, 0, Hex(c.values), c.count), c.result);
    EXPECT_EQ(WriteRecords(), c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, ControllerWrite,
    ::testing::Values(
        SetCase {"one record per bit",
                 "M",
                 100,
                 3,
                 "01 00",
                 32,
                 3,
                 {{100, 1, "01"}, {101, 1, "00"}, {102, 1, "00"}}},
        SetCase {"bit without a value byte is off", "Y", 5, 1, "", 32, 1, {{5, 1, "00"}}},
        // Value byte i stays with bit address + i: the bits cut off before
        // the area keep theirs, which differ from what the kept bits take.
        SetCase {"bits from before the area",
                 "M",
                 -2,
                 4,
                 "00 01 01 00",
                 32,
                 2,
                 {{0, 1, "01"}, {1, 1, "00"}}},
        SetCase {
            "D_bit per bit", "D_bit", 163, 2, "01 00", 32, 2, {{163, 1, "01"}, {164, 1, "00"}}},
        SetCase {"missing value bytes are 0", "D", 0, 2, "05", 32, 1, {{0, 2, "05 00 00 00"}}},
        SetCase {"words cut by the request size",
                 "R",
                 0,
                 9,
                 "01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00",
                 4,
                 3,
                 {{0, 4, "01 00 02 00 03 00 04 00"},
                  {4, 4, "05 00 06 00 07 00 08 00"},
                  {8, 1, "09 00"}}},
        SetCase {"SD", "SD", 10, 1, "AB CD", 32, 1, {{10, 1, "AB CD"}}},
        SetCase {"one counter", "32CV", 1, 2, "78 56 34 12", 32, 1, {{1, 2, "78 56 34 12"}}},
        // Counters are cut whole, each piece at its own counter number.
        SetCase {"counters cut by counters",
                 "32CV",
                 0,
                 8,
                 "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00",
                 4,
                 2,
                 {{0, 4, "01 00 00 00 02 00 00 00"}, {2, 4, "03 00 00 00 04 00 00 00"}}},
        SetCase {"counters with an odd request size",
                 "32CV",
                 10,
                 6,
                 "01 00 00 00 02 00 00 00 03 00 00 00",
                 3,
                 3,
                 {{10, 2, "01 00 00 00"}, {11, 2, "02 00 00 00"}, {12, 2, "03 00 00 00"}}},
        SetCase {"inputs are not written", "X", 0, 1, "01", 32, 0, {}},
        SetCase {"unknown area", "Z", 0, 1, "01", 32, 0, {}},
        SetCase {"no words", "D", 0, 0, "01 00", 32, 0, {}},
        SetCase {"no bits", "M", 0, -1, "01", 32, 0, {}},
        SetCase {"no request size: no words", "D", 0, 2, "01 00 02 00", 0, 0, {}},
        SetCase {"negative request size: no counters", "32CV", 0, 2, "01 00 00 00", -4, 0, {}},
        SetCase {"no request size: bits still go", "M", 7, 1, "01", 0, 1, {{7, 1, "01"}}}));

TEST_F(DriverTest, LongWordWriteTakesItsValueBytesInOrder)
{
    QByteArray values;
    for (int i = 0; i < 140; ++i)
        values.append(static_cast<char>(i));
    EXPECT_EQ(SetRegisterData(A("D"), 10, 0, values, 70), 3);
    ASSERT_EQ(d.writeVarList.size(), 3);
    const int starts[] = {10, 42, 74};
    const int counts[] = {32, 32, 6};
    for (int i = 0; i < 3; ++i) {
        const VarInfo &r = d.writeVarList.at(i);
        EXPECT_EQ(r.start, starts[i]);
        EXPECT_EQ(r.count, counts[i]);
        EXPECT_EQ(r.data, values.mid(64 * i, 2 * counts[i])) << "record " << i;
    }
}

TEST_F(DriverTest, WriteRecordsCarryTheirFixedWords)
{
    info.hostParamA = 5;
    info.hostParamB = 6;
    info.defaultStation = 7;
    for (int perVar : {0, 1}) {
        d.writeVarList.clear();
        info.stationPerVar = perVar;
        SetRegisterData(A("D"), 300, 9, Hex("01 00 02 00"), 2);
        ASSERT_EQ(d.writeVarList.size(), 1);
        const VarInfo &r = d.writeVarList.head();
        EXPECT_EQ(r.hostCode, 0);
        EXPECT_EQ(r.hostId, 0);
        EXPECT_EQ(r.opKind, 1);
        EXPECT_EQ(r.hostParamA, 5);
        EXPECT_EQ(r.hostParamB, 6);
        EXPECT_EQ(r.reserved5, 0);
        EXPECT_EQ(r.reserved8, 0);
        EXPECT_EQ(r.reserved12, 0);
        EXPECT_EQ(r.reserved13, 0);
        EXPECT_EQ(r.area, A("D"));
        EXPECT_EQ(r.addrText, QStringLiteral("300"));
        EXPECT_EQ(r.station, perVar ? 9 : 7);
    }
}

TEST_F(DriverTest, FullWriteListDropsTheRestAndReportsItsSize)
{
    VarInfo v = fxtest::Var("D", 0, 1);
    v.data = Hex("00 00");
    for (int i = 0; i < 1023; ++i)
        AddListWriteVar(&v, 0);
    EXPECT_EQ(SetRegisterData(A("M"), 0, 0, Hex("01 01 01"), 3), 1024);
    EXPECT_EQ(d.writeVarList.size(), 1024);
    EXPECT_EQ(d.writeVarList.at(1023).area, A("M"));
}

TEST_F(DriverTest, LocalModeOnlyChangesTheImage)
{
    for (int mode : {0, 1, 3}) {
        info.runMode = mode;
        EXPECT_EQ(SetRegisterData(A("X"), 0, 0, Hex("01"), 1), 1);
        EXPECT_EQ(SetRegisterData(A("D"), 5, 0, Hex("34 12"), 1), 1);
        EXPECT_EQ(SetRegisterData(A("Z"), 5, 0, Hex("34 12"), 1), 1);
        EXPECT_TRUE(d.writeVarList.isEmpty()) << "runMode " << mode;
        EXPECT_EQ(Spaced(Get("X", 0, 2)), "01 00");
        EXPECT_EQ(Spaced(Get("D", 5, 1)), "34 12");
        SetRegisterData(A("X"), 0, 0, Hex("00"), 1);
    }
}

TEST_F(DriverTest, LocalModeKeepsElementsWithoutValueBytes)
{
    info.runMode = 1;
    SetRegisterData(A("D"), 0, 0, Hex("11 11 22 22"), 2);
    SetRegisterData(A("D"), 0, 0, Hex("33 33 44"), 2);
    EXPECT_EQ(Spaced(Get("D", 0, 2)), "33 33 22 22");
}

TEST_F(DriverTest, WriteShowsAtOnceWhileTheLinkIsDown)
{
    d.linkFailed = true;
    EXPECT_EQ(SetRegisterData(A("D"), 5, 0, Hex("34 12 CD AB"), 2), 1);
    EXPECT_EQ(SetRegisterData(A("M"), 3, 0, Hex("01"), 1), 2);
    EXPECT_EQ(Spaced(Get("D", 5, 2)), "34 12 CD AB");
    EXPECT_EQ(Spaced(Get("M", 3, 1)), "01");
}

TEST_F(DriverTest, WriteShowsWhenItsRequestIsBuiltWhileTheLinkIsUp)
{
    EXPECT_EQ(SetRegisterData(A("D"), 5, 0, Hex("34 12"), 1), 1);
    EXPECT_EQ(Spaced(Get("D", 5, 1)), "00 00");
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Spaced(Get("D", 5, 1)), "34 12");
}

struct GetCase {
    const char *name;
    const char *area;
    int address;
    int count;
    const char *before;  // the caller's array
    const char *after;
};

class ImageRead : public DriverTest, public ::testing::WithParamInterface<GetCase> {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        // D5 = 0x1234, D6 = 0xABCD, D10 = 0x0018 (bits 3 and 4), C200 = 0x12345678.
        info.runMode = 0;
        SetRegisterData(A("D"), 5, 0, Hex("34 12 CD AB"), 2);
        SetRegisterData(A("D"), 10, 0, Hex("18 00"), 1);
        SetRegisterData(A("32CV"), 0, 0, Hex("78 56 34 12"), 2);
        SetRegisterData(A("M"), 8, 0, Hex("01 00 01"), 3);
    }
};

void PrintTo(const GetCase &c, std::ostream *os)
{
    *os << c.name;
}

TEST_P(ImageRead, GivesTheValueBytes)
{
    const GetCase &c = GetParam();
    EXPECT_EQ(Spaced(Get(c.area, c.address, c.count, Hex(c.before))), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, ImageRead,
    ::testing::Values(
        GetCase {"words low byte first", "D", 5, 2, "", "34 12 CD AB"},
        GetCase {"bits of a data register", "D_bit", 163, 3, "", "01 01 00"},
        GetCase {"counters: count in words", "32CV", 0, 3, "", "78 56 34 12"},
        GetCase {"bits one byte each", "M", 7, 4, "", "00 01 00 01"},
        GetCase {"a fresh area reads 0", "S", 0, 4, "", "00 00 00 00"},
        GetCase {"bytes beyond the transfer stay", "D", 5, 1, "AA BB CC DD EE", "34 12 CC DD EE"},
        GetCase {"unknown area leaves the array", "Z", 5, 1, "AA BB", "AA BB"},
        GetCase {"no elements leaves the array", "D", 5, 0, "AA BB", "AA BB"},
        GetCase {"a read from before the area reads nothing", "D", -1, 3, "AA BB", "AA BB"},
        GetCase {"nor does one from far below it", "D", -2000000000, 0x7FFFFFFF, "AA", "AA"}));

TEST_F(DriverTest, GetRegisterDataIgnoresTheStation)
{
    info.runMode = 0;
    SetRegisterData(A("TV"), 1, 0, Hex("02 01"), 1);
    for (int station : {0, 1, -5, 99}) {
        QByteArray values;
        EXPECT_EQ(GetRegisterData(A("TV"), 1, station, values, 1), 1);
        EXPECT_EQ(Spaced(values), "02 01");
    }
}

// What lies outside an area is never written: a write that starts past it
// queues nothing (and nothing overflows on the way: UBSan watches this
// build), one that runs past its end stops there, and one that starts
// before it keeps the value bytes of the elements inside.
TEST_F(DriverTest, WriteRecordsLieInsideTheirArea)
{
    const int top = std::numeric_limits<int>::max();
    const QByteArray ones(8, '\x01');
    EXPECT_EQ(SetRegisterData(A("M"), top - 2, 0, ones, 5), 0);
    EXPECT_EQ(SetRegisterData(A("D"), top - 40, 0, QByteArray(), 100), 0);
    EXPECT_EQ(SetRegisterData(A("R"), 32768, 0, QByteArray(), 1), 0);
    EXPECT_TRUE(d.writeVarList.isEmpty());
    EXPECT_EQ(SetRegisterData(A("M"), 7998, 0, Hex("01 00 01"), 3), 2);
    EXPECT_EQ(SetRegisterData(A("D"), 7990, 0, QByteArray(), 20), 3);
    EXPECT_EQ(SetRegisterData(A("D"), -2, 0, Hex("01 00 02 00 03 00 04 00"), 4), 4);
    EXPECT_EQ(SetRegisterData(A("32CV"), 54, 0, QByteArray(16, '\x05'), 8), 5);
    EXPECT_EQ(SetRegisterData(A("32CV"), -1, 0, Hex("01 00 00 00 02 00 00 00"), 4), 6);
    EXPECT_EQ(WriteRecords(), (std::vector<Record> {{7998, 1, "01"},
                                                    {7999, 1, "00"},
                                                    {7990, 10, Spaced(QByteArray(20, '\0'))},
                                                    {0, 2, "03 00 04 00"},
                                                    {54, 4, "05 05 05 05 05 05 05 05"},
                                                    {0, 2, "02 00 00 00"}}));
}

// The records of one call stop once the write list is full.
TEST_F(DriverTest, WriteRecordsStopWhenTheListIsFull)
{
    info.blockSize = 1;
    EXPECT_EQ(SetRegisterData(A("R"), 0, 0, QByteArray(), 32768), 1024);
    EXPECT_EQ(d.writeVarList.at(1023).start, 1023);
    d.linkFailed = true;
    // The image shows the records that were queued, and no further one.
    EXPECT_EQ(SetRegisterData(A("M"), 0, 0, Hex("01 01"), 2), 1024);
    EXPECT_EQ(Spaced(Get("M", 0, 2)), "00 00");
}

// A write record's address text is the address in decimal, exactly as
// QString::number gives it.
TEST(WriteRecordText, IsTheDecimalNumberOfTheAddress)
{
    const int values[] = {0,          1,           9,       10,         99,
                          100,        7999,        -1,      -10,        123456789,
                          2147483647, -2147483647, INT_MIN, 1000000000, -999999999};
    for (int v : values)
        EXPECT_EQ(fx::DecimalText(v), QString::number(v)) << v;
}

// The texts kept for the addresses written last are those of the address
// asked for, also when addresses that share a slot come in turn.
TEST(WriteRecordText, KeptTextsAreThoseOfTheAddressAskedFor)
{
    fx::AddressTexts texts;
    const int addresses[] = {0, 16, 0, 0, -16, 16, INT_MIN, 0, INT_MAX, 15, -1, 15, 100, 100};
    for (int a : addresses)
        EXPECT_EQ(texts.textOf(a), QString::number(a)) << a;
}

// SPDX-License-Identifier: MIT
// The simulated controller answers frames of both command sets on every
// area; replies and memory effects are checked against hand-made bytes.
#include "sim/controller.h"
#include "sim/memory.h"
#include "test_sim_support.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace {

using fxsim::Controller;
using fxsim::Memory;
using simtest::Frame;
using simtest::kAck;
using simtest::kNak;

// One value in each area, placed at the ends of the ranges where the maps
// have their edges.
void Preset(Memory &m)
{
    const struct {
        const char *area;
        int number;
        uint32_t value;
    } values[] = {
        {"M", 8, 1},         {"M", 13, 1},
        {"M", 1535, 1},      {"M", 3071, 1},
        {"Y", 5, 1},         {"Y", 8, 1},
        {"SM", 2, 1},        {"C", 10, 1},
        {"T", 40, 1},        {"X", 15, 1},
        {"S", 999, 1},       {"CV", 0, 0x1234},
        {"CV", 199, 0x5678}, {"32CV", 3, 0x12345678},
        {"SD", 10, 0xABCD},  {"SD", 255, 0x0102},
        {"TV", 10, 0x0102},  {"D", 100, 1234},
        {"D_bit", 163, 1},   {"D", 7999, 0xFFFF},
        {"R", 10, 1},        {"R", 32767, 0xBEEF},
    };
    for (const auto &v : values)
        ASSERT_TRUE(m.Set(v.area, v.number, v.value)) << v.area << v.number;
}

// Test names from the rows of a table.
template <typename Row> std::string CaseName(const ::testing::TestParamInfo<Row> &row)
{
    return row.param.name;
}

struct ReadCase {
    const char *name;
    std::string request;
    std::string reply;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

const ReadCase kReads[] = {
    {"DeviceM8to15", Frame("E00000101", "CA"), Frame("21", "66")},
    {"DeviceM3071", Frame("E00017F01", "E7"), Frame("80", "6B")},
    {"DeviceMRunsIntoY", Frame("E00017F02", "E8"), Frame("8020", "CD")},
    {"DeviceY", Frame("E00018002", "D3"), Frame("2001", "C6")},
    {"DeviceSM", Frame("E0001C001", "DD"), Frame("04", "67")},
    {"DeviceC", Frame("E0001E101", "E0"), Frame("04", "67")},
    {"DeviceT", Frame("E00020501", "D0"), Frame("01", "64")},
    {"DeviceX", Frame("E00024101", "D0"), Frame("80", "6B")},
    {"DeviceS999", Frame("E0002FC01", "F4"), Frame("80", "6B")},
    {"DeviceCV0", Frame("E000A0002", "DB"), Frame("3412", "CD")},
    {"DeviceCV199", Frame("E000B8E02", "F9"), Frame("7856", "DD")},
    {"Device32CV3", Frame("E000C0C04", "F2"), Frame("78563412", "A7")},
    {"DeviceSDLow", Frame("E000E1402", "E4"), Frame("CDAB", "0D")},
    {"DeviceSDHigh", Frame("E00801402", "D7"), Frame("CDAB", "0D")},
    {"DeviceSD255Low", Frame("E000FFE02", "0B"), Frame("0201", "C6")},
    {"DeviceSD255High", Frame("E0081FE02", "FE"), Frame("0201", "C6")},
    {"DeviceTV", Frame("E00101402", "D0"), Frame("0201", "C6")},
    {"DeviceD100", Frame("E0040C802", "E9"), Frame("D204", "DD")},
    {"DeviceD10", Frame("E00401402", "D3"), Frame("0800", "CB")},
    {"DeviceD7999", Frame("E007E7E02", "02"), Frame("FFFF", "1B")},
    {"DeviceNoBytes", Frame("E0040C800", "E7"), Frame("", "03")},
    {"ExtensionR10", Frame("E06001402", "D5"), Frame("0100", "C4")},
    {"ExtensionR32767", Frame("E06FFFE02", "27"), Frame("EFBE", "15")},
    {"ClassicS999", Frame("0007C01", "6E"), Frame("80", "6B")},
    {"ClassicX", Frame("0008101", "5D"), Frame("80", "6B")},
    {"ClassicY", Frame("000A002", "66"), Frame("2001", "C6")},
    {"ClassicT", Frame("000C501", "6C"), Frame("01", "64")},
    {"ClassicM8to15", Frame("0010101", "56"), Frame("21", "66")},
    {"ClassicM1535", Frame("001BF01", "7D"), Frame("80", "6B")},
    {"ClassicC", Frame("001C101", "69"), Frame("04", "67")},
    {"ClassicSM", Frame("001E001", "6A"), Frame("04", "67")},
    {"ClassicTV", Frame("0081402", "62"), Frame("0201", "C6")},
    {"ClassicCV", Frame("00A0002", "66"), Frame("3412", "CD")},
    {"Classic32CV", Frame("00C0C04", "7D"), Frame("78563412", "A7")},
    {"ClassicSD", Frame("00E1402", "6F"), Frame("CDAB", "0D")},
    {"ClassicD100", Frame("010C802", "71"), Frame("D204", "DD")},
    {"ClassicD7999", Frame("04E7E02", "8A"), Frame("FFFF", "1B")},
};

class ReadTest : public ::testing::TestWithParam<ReadCase> { };

TEST_P(ReadTest, AnswersTheBytesAtTheAddress)
{
    Memory m;
    Preset(m);
    Controller c(m);
    EXPECT_EQ(c.Answer(GetParam().request), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(EveryArea, ReadTest, ::testing::ValuesIn(kReads), CaseName<ReadCase>);

struct Element {
    const char *area;
    int number;
    uint32_t value;
};

struct WriteCase {
    const char *name;
    std::string request;
    std::vector<Element> changes;  // everything the write changes, nothing else
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.name;
}

const WriteCase kWrites[] = {
    {"DeviceD0", Frame("E104000023412", "99"), {{"D", 0, 0x1234}}},
    {"DeviceD7999", Frame("E107E7E02CDAB", "0D"), {{"D", 7999, 0xABCD}}},
    {"DeviceSDLow", Frame("E100E1402ABCD", "EF"), {{"SD", 10, 0xCDAB}}},
    {"DeviceSDHigh", Frame("E108016023412", "A4"), {{"SD", 11, 0x1234}}},
    {"DeviceTV", Frame("E10100A0410002000", "62"), {{"TV", 5, 0x10}, {"TV", 6, 0x20}}},
    {"DeviceCV", Frame("E100A0202FFFF", "F6"), {{"CV", 1, 0xFFFF}}},
    {"Device32CV", Frame("E100C040478563412", "88"), {{"32CV", 1, 0x12345678}}},
    {"DeviceYByByte", Frame("E1001800104", "37"), {{"Y", 2, 1}}},
    {"ExtensionR10", Frame("E160014020100", "97"), {{"R", 10, 1}}},
    {"ExtensionR32767", Frame("E16FFFE02EFBE", "3A"), {{"R", 32767, 0xBEEF}}},
    {"ClassicD0", Frame("11000023412", "21"), {{"D", 0, 0x1234}}},
    {"ClassicSD", Frame("10E00020100", "2C"), {{"SD", 0, 1}}},
    {"ClassicTV", Frame("10800020500", "23"), {{"TV", 0, 5}}},
    {"ClassicCV", Frame("10A00020700", "2E"), {{"CV", 0, 7}}},
    {"Classic32CV", Frame("10C000401000100", "ED"), {{"32CV", 0, 0x00010001}}},
    {"ClassicM", Frame("101000101", "B7"), {{"M", 0, 1}}},
    {"ClassicS", Frame("100000180", "BD"), {{"S", 7, 1}}},
};

class WriteTest : public ::testing::TestWithParam<WriteCase> { };

TEST_P(WriteTest, AcknowledgesAndChangesOnlyTheAddressedElements)
{
    Memory m;
    Controller c(m);
    const fxsim::Snapshot before = m.TakeSnapshot();
    EXPECT_EQ(c.Answer(GetParam().request), kAck);
    const std::vector<fxsim::Change> changes = fxsim::Diff(before, m.TakeSnapshot());
    ASSERT_EQ(changes.size(), GetParam().changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].area, GetParam().changes[i].area);
        EXPECT_EQ(changes[i].number, GetParam().changes[i].number);
        EXPECT_EQ(changes[i].after, GetParam().changes[i].value);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWordArea, WriteTest, ::testing::ValuesIn(kWrites),
                         CaseName<WriteCase>);

struct ForceCase {
    const char *name;
    std::string on;
    std::string off;
    const char *area;
    int number;
};

void PrintTo(const ForceCase &c, std::ostream *os)
{
    *os << c.name;
}

const ForceCase kForces[] = {
    {"DeviceM100", Frame("E76400", "49"), Frame("E86400", "4A"), "M", 100},
    {"DeviceM3071", Frame("E7FF0B", "7D"), Frame("E8FF0B", "7E"), "M", 3071},
    {"DeviceY5", Frame("E7050C", "57"), Frame("E8050C", "58"), "Y", 5},
    {"DeviceSM2", Frame("E7020E", "56"), Frame("E8020E", "57"), "SM", 2},
    {"DeviceC10", Frame("E70A0F", "66"), Frame("E80A0F", "67"), "C", 10},
    {"DeviceT40", Frame("E72810", "4A"), Frame("E82810", "4B"), "T", 40},
    {"DeviceX15", Frame("E70F12", "58"), Frame("E80F12", "59"), "X", 15},
    {"DeviceS100", Frame("E76414", "4E"), Frame("E86414", "4F"), "S", 100},
    {"DeviceS999", Frame("E7E717", "63"), Frame("E8E717", "64"), "S", 999},
    {"ClassicS100", Frame("76400", "04"), Frame("86400", "05"), "S", 100},
    {"ClassicX15", Frame("70F04", "14"), Frame("80F04", "15"), "X", 15},
    {"ClassicY5", Frame("70505", "04"), Frame("80505", "05"), "Y", 5},
    {"ClassicT40", Frame("72806", "0A"), Frame("82806", "0B"), "T", 40},
    {"ClassicM100", Frame("76408", "0C"), Frame("86408", "0D"), "M", 100},
    {"ClassicM1535", Frame("7FF0D", "3A"), Frame("8FF0D", "3B"), "M", 1535},
    {"ClassicC10", Frame("70A0E", "20"), Frame("80A0E", "21"), "C", 10},
    {"ClassicSM2", Frame("7020F", "12"), Frame("8020F", "13"), "SM", 2},
};

class ForceTest : public ::testing::TestWithParam<ForceCase> { };

TEST_P(ForceTest, SetsAndClearsOnlyTheOneBit)
{
    Memory m;
    Preset(m);
    Controller c(m);
    const ForceCase &f = GetParam();
    m.Set(f.area, f.number, 0);
    const fxsim::Snapshot cleared = m.TakeSnapshot();

    EXPECT_EQ(c.Answer(f.on), kAck);
    const std::vector<fxsim::Change> on = fxsim::Diff(cleared, m.TakeSnapshot());
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].area, f.area);
    EXPECT_EQ(on[0].number, f.number);
    EXPECT_EQ(on[0].after, 1u);

    EXPECT_EQ(c.Answer(f.on), kAck);  // forcing what is on leaves it on
    EXPECT_EQ(m.Get(f.area, f.number), 1u);
    EXPECT_EQ(c.Answer(f.off), kAck);
    EXPECT_EQ(m.TakeSnapshot(), cleared);
}

INSTANTIATE_TEST_SUITE_P(EveryBitArea, ForceTest, ::testing::ValuesIn(kForces),
                         CaseName<ForceCase>);

struct NakCase {
    const char *name;
    std::string request;
};

void PrintTo(const NakCase &c, std::ostream *os)
{
    *os << c.name;
}

const NakCase kNaks[] = {
    {"UnknownE2", Frame("E2040C802", "EB")},
    {"UnknownE01", Frame("E0140C802", "EA")},
    {"UnknownClassic2", Frame("240C802", "76")},
    {"UnknownLetter", Frame("A", "44")},
    {"EmptyBody", Frame("", "03")},
    {"LowerCaseAddress", Frame("E0040c802", "09")},
    {"GapBetweenYAndSM", Frame("E0001A001", "DB")},
    {"PastS999", Frame("E0002FD01", "F5")},
    {"GapAfterS", Frame("E00030001", "CC")},
    {"ReadPastD7999", Frame("E007E7E04", "04")},
    {"SDPastElement255", Frame("E00820002", "D4")},
    {"ReadPastR32767", Frame("E06FFFE04", "29")},
    {"ReadPastAddressFFFF", Frame("E00FFFF02", "22")},
    {"CountOneDigit", Frame("E0040C80", "B7")},
    {"NoCount", Frame("E0040C8", "87")},
    {"ExtraDigit", Frame("E0040C8020", "19")},
    {"WriteDataShort", Frame("E1040000234", "36")},
    {"WriteDataLong", Frame("E10400002341256", "04")},
    {"WriteIntoGap", Frame("E1001A00100", "3C")},
    {"WritePastD7999", Frame("E107E7E0400000000", "85")},
    {"ForceWordMemory", Frame("E70050", "44")},
    {"ForceBeyondBitMemory", Frame("E7FFFF", "97")},
    {"ForceThreeDigits", Frame("E7640", "19")},
    {"ForceFiveDigits", Frame("E764000", "79")},
    {"ClassicForceIntoGap", Frame("70010", "FB")},
    {"ClassicForceWordMemory", Frame("70040", "FE")},
    {"ClassicReadGap", Frame("0020001", "56")},
    {"ClassicReadPastD7999", Frame("04E7E04", "8C")},
    {"ClassicWriteIntoGap", Frame("102000100", "B7")},
    {"BadChecksum", Frame("E0040C802", "EA")},
    {"LowerCaseChecksum", Frame("E0001E101", "e0")},
    {"NoEtx", "\x02"
              "E0040C802E9"},
    {"StxOnly", "\x02"},
    {"Nothing", ""},
    {"NoStx", "E0040C802\x03"
              "E9"},
    {"ChecksumOneDigit", "\x02"
                         "E0040C802\x03"
                         "E"},
};

class NakTest : public ::testing::TestWithParam<NakCase> { };

TEST_P(NakTest, AnswersNakAndChangesNothing)
{
    Memory m;
    Preset(m);
    Controller c(m);
    const fxsim::Snapshot before = m.TakeSnapshot();
    EXPECT_EQ(c.Answer(GetParam().request), kNak);
    EXPECT_EQ(m.TakeSnapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(FramesItCannotTake, NakTest, ::testing::ValuesIn(kNaks),
                         CaseName<NakCase>);

TEST(Controller, AcknowledgesAnEnquiry)
{
    Memory m;
    Controller c(m);
    EXPECT_EQ(c.Answer(simtest::kEnq), kAck);
}

TEST(Controller, TakesUpToTheLargestByteCountAndNaksBeyond)
{
    Memory m;
    Controller c(m, 4);
    EXPECT_EQ(c.Answer(Frame("E00400004", "D0")), Frame("00000000", "83"));
    EXPECT_EQ(c.Answer(Frame("E00400005", "D1")), kNak);
    EXPECT_EQ(c.Answer(Frame("0100004", "58")), Frame("00000000", "83"));
    EXPECT_EQ(c.Answer(Frame("0100005", "59")), kNak);
    EXPECT_EQ(c.Answer(Frame("E104000050102030405", "C1")), kNak);
    EXPECT_EQ(m.Get("D", 0), 0u);
    EXPECT_EQ(c.Answer(Frame("E1040000401020304", "5B")), kAck);
    EXPECT_EQ(m.Get("D", 0), 0x0201u);
    EXPECT_EQ(m.Get("D", 1), 0x0403u);
}

TEST(Controller, ClassicAndDeviceCommandsShareOneMemory)
{
    Memory m;
    Controller c(m);
    // D100 written by the classic command at 0x10C8, read by E00 at 0x40C8.
    EXPECT_EQ(c.Answer(Frame("110C802D204", "4C")), kAck);
    EXPECT_EQ(c.Answer(Frame("E0040C802", "E9")), Frame("D204", "DD"));
    // M100 forced by E7 (device 0x0064), read by the classic read at 0x010C.
    EXPECT_EQ(c.Answer(Frame("E76400", "49")), kAck);
    EXPECT_EQ(c.Answer(Frame("0010C01", "68")), Frame("10", "64"));
    // SD8010 written at 0x8014, read at 0x0E14 and by the classic read at 0x0E14.
    EXPECT_EQ(c.Answer(Frame("E108014023412", "A2")), kAck);
    EXPECT_EQ(c.Answer(Frame("E000E1402", "E4")), Frame("3412", "CD"));
    EXPECT_EQ(c.Answer(Frame("00E1402", "6F")), Frame("3412", "CD"));
}

}  // namespace

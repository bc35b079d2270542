// SPDX-License-Identifier: MIT
// Every export before SetComInfo, and after SetComInfo(nullptr): those that
// need the settings record do nothing and give their neutral answer; the
// others work as always. Nothing crashes.
#include "support/driver_fixture.h"
#include "test_replies_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using fxtest::Answer;
using fxtest::Hex;
using fxtest::Spaced;

namespace {

// false: SetComInfo was never called; true: work was queued with a record
// that was then detached, leaving a read request in flight.
class WithoutComInfo : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        fxtest::ResetDriver();
        fxtest::CallLog::Instance().Clear();
        info.blockSize = 32;
        info.retryLimit = 2;
        info.runMode = 2;
        if (!GetParam())
            return;
        SetComInfo(&info);
        RegistCallBackFuncIntf(fxtest::RecordCall, 0);
        VarInfo v {};
        v.area = QStringLiteral("D");
        v.start = 100;
        v.count = 1;
        AddListReadVar(&v);
        ASSERT_NE(ComCommunication(), nullptr);
        SetComInfo(nullptr);
    }
    void TearDown() override { fxtest::ResetDriver(); }

    Mitsubishi_FX3U_FX3G &d = fx::Driver();
    ComInfo info {};
};

VarInfo Record(const char *area, int start, int count)
{
    return fxtest::Var(area, start, count, Hex("01 00"));
}

}  // namespace

TEST_P(WithoutComInfo, ExchangeExportsDoNothing)
{
    const int inFlight = d.frameList.size();
    EXPECT_EQ(ComCommunication(), nullptr);
    QByteArray reply = fxtest::DataReply("1234");
    EXPECT_EQ(DataCom(&reply), 0);
    EXPECT_EQ(DataCom(nullptr), 0);
    EXPECT_EQ(d.frameList.size(), inFlight);
    EXPECT_TRUE(fxtest::Calls().empty());
    QByteArray values;
    GetRegisterData(QStringLiteral("D"), 100, 0, values, 1);
    EXPECT_EQ(Spaced(values), "00 00");
    // Once a record is set again, the request in flight is still there.
    SetComInfo(&info);
    FrameInfo *again = ComCommunication();
    EXPECT_EQ(again != nullptr, GetParam());
    if (again) {
        EXPECT_EQ(Answer(fxtest::Respond(*again)), 1);
    }
}

TEST_P(WithoutComInfo, ListExportsThatNeedTheSettingsDoNothing)
{
    const int reads = d.readVarList.size();
    VarInfo once = Record("D", 5, 3);
    once.station = 9;
    EXPECT_EQ(AddListOnceReadVar(&once), 0);
    EXPECT_EQ(once.start, 5);
    EXPECT_EQ(once.count, 3);
    EXPECT_EQ(once.station, 9);
    EXPECT_TRUE(d.onceReadVarList.isEmpty());

    ReadVarItem item {};
    item.area = QStringLiteral("D");
    item.count = 4;
    QList<ReadVarItem> items {item};
    EXPECT_EQ(ReCreatReadVarList(items), 0);
    EXPECT_EQ(d.readVarList.size(), reads);

    const fx::LocalImage before = d.image;
    for (const char *area : {"D", "M", "X", "32CV", "Z"})
        EXPECT_EQ(SetRegisterData(QString::fromLatin1(area), 0, 0, Hex("01 00 00 00"), 2), 0)
            << area;
    EXPECT_TRUE(d.writeVarList.isEmpty());
    EXPECT_EQ(std::memcmp(&before, &d.image, sizeof before), 0);
}

// These need no settings record and work as they always do.
TEST_P(WithoutComInfo, ExportsThatNeedNoSettingsWork)
{
    const int reads = d.readVarList.size();
    const VarInfo read = Record("D", 7, 1);
    EXPECT_EQ(AddListReadVar(&read), reads + 1);
    const VarInfo write = Record("D", 7, 1);
    EXPECT_EQ(AddListWriteVar(&write, 0), 1);
    FlashLocalRegister(1, 2, 3);
    EXPECT_EQ(d.flashValues[2], 3);
    RegistCallBackFuncIntf(fxtest::RecordCall, 4);
    EXPECT_EQ(d.callback, &fxtest::RecordCall);
    QByteArray values = Hex("AA BB");
    EXPECT_EQ(GetRegisterData(QStringLiteral("TV"), 0, 0, values, 1), 1);
    EXPECT_EQ(Spaced(values), "00 00");
}

TEST_P(WithoutComInfo, AddressFunctionsGiveTheirUsualAnswers)
{
    EXPECT_EQ(AddrStringToInt(QStringLiteral("X"), QStringLiteral("17")), 15);
    int value = -1;
    EXPECT_EQ(CheckAddrCorrect(QStringLiteral("D"), QStringLiteral("8000"), &value, 1, 1, 1),
              QStringLiteral("Address Format:dddd, range:0~7999"));
    EXPECT_EQ(value, 8000);
    EXPECT_EQ(CheckAddrCorrect(QStringLiteral("D"), QStringLiteral("10"), &value, 1, 1, 1),
              QString());
    QList<QString> texts;
    QVector<int> numbers;
    EXPECT_EQ(AddrMutilCopy(QStringLiteral("X"), 254, 3, 1, texts, numbers, 1),
              QStringLiteral("Copy has exceeded the maximum limit of the address, and whether "
                             "to continue copying?"));
    EXPECT_EQ(numbers, (QVector<int> {255, 256, 256}));
}

INSTANTIATE_TEST_SUITE_P(Moments, WithoutComInfo, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) {
                             return std::string(p.param ? "AfterSetComInfoNull"
                                                        : "BeforeSetComInfo");
                         });

TEST(SetComInfoNull, TouchesNoRecordAndNothingElse)
{
    fxtest::ResetDriver();
    ComInfo info {};
    info.hostWord40 = 4;
    SetComInfo(&info);
    EXPECT_EQ(info.hostWord40, 0);
    SetComInfo(nullptr);
    EXPECT_EQ(fx::Driver().comInfo, nullptr);
    fxtest::ResetDriver();
}

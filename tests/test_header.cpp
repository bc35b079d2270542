// SPDX-License-Identifier: MIT
// The named constants of the host interface mean what the exports do.
#include "support/driver_fixture.h"

using fxtest::DriverTest;

namespace {

struct GiveUpCase {
    int base;
    int hostCode;
    int code;
};

const GiveUpCase kGiveUps[] = {
    {FX3U_RESULT_BAD_REPLY, 0, 11},     {FX3U_RESULT_BAD_REPLY, 11, 22},
    {FX3U_RESULT_NO_REPLY, 4, 45},      {FX3U_RESULT_NO_REPLY, 12, 41},
    {FX3U_RESULT_WRONG_LENGTH, -1, 71}, {FX3U_RESULT_WRONG_LENGTH, 11, 82},
};

}  // namespace

TEST(Header, GiveUpCodeAddsOnlyHostCodesUpToEleven)
{
    for (const GiveUpCase &c : kGiveUps) {
        EXPECT_EQ(Fx3uGiveUpCode(c.base, c.hostCode), c.code) << c.base << " + " << c.hostCode;
        EXPECT_EQ(Fx3uGiveUpBase(c.code), c.base) << c.code;
    }
}

TEST(Header, GiveUpBaseIsZeroForCodesThatAreNoGiveUp)
{
    for (int code : {FX3U_RESULT_RETRY, FX3U_RESULT_GOOD, 10, 23, 40, 53, 70, 83, -1})
        EXPECT_EQ(Fx3uGiveUpBase(code), 0) << code;
}

// The address kind of every area name, as the editor states it.
TEST(Header, EveryAreaNameIsAnAreaOfItsAddressKind)
{
    struct Area {
        const char *name;
        const char *firstAddress;
        int kind;
    };
    const Area areas[] = {
        {FX3U_AREA_X, "0", FX3U_ADDRESS_BIT},   {FX3U_AREA_Y, "0", FX3U_ADDRESS_BIT},
        {FX3U_AREA_M, "0", FX3U_ADDRESS_BIT},   {FX3U_AREA_SM, "8000", FX3U_ADDRESS_BIT},
        {FX3U_AREA_S, "0", FX3U_ADDRESS_BIT},   {FX3U_AREA_T, "0", FX3U_ADDRESS_BIT},
        {FX3U_AREA_C, "0", FX3U_ADDRESS_BIT},   {FX3U_AREA_D_BIT, "0.0", FX3U_ADDRESS_BIT},
        {FX3U_AREA_D, "0", FX3U_ADDRESS_WORD},  {FX3U_AREA_SD, "8000", FX3U_ADDRESS_WORD},
        {FX3U_AREA_R, "0", FX3U_ADDRESS_WORD},  {FX3U_AREA_TV, "0", FX3U_ADDRESS_WORD},
        {FX3U_AREA_CV, "0", FX3U_ADDRESS_WORD}, {FX3U_AREA_32CV, "200", FX3U_ADDRESS_WORD},
    };
    const int otherKind[] = {FX3U_ADDRESS_WORD, FX3U_ADDRESS_BIT};
    for (const Area &a : areas) {
        int value = -7;
        EXPECT_EQ(
            CheckAddrCorrect(a.name, a.firstAddress, &value, 1, FX3U_LANGUAGE_ENGLISH, a.kind),
            QString())
            << a.name;
        EXPECT_EQ(value, 0) << a.name;
        EXPECT_EQ(CheckAddrCorrect(a.name, a.firstAddress, &value, 1, FX3U_LANGUAGE_ENGLISH,
                                   otherKind[a.kind]),
                  QStringLiteral("The register and address type isn't match!"))
            << a.name;
    }
}

// A write record made in controller mode carries FX3U_OP_WRITE and is
// queued; in any other mode only the image changes.
TEST_F(DriverTest, RunModeControllerQueuesWritesOthersOnlyChangeTheImage)
{
    info.runMode = FX3U_RUN_MODE_CONTROLLER;
    EXPECT_EQ(SetRegisterData(FX3U_AREA_D, 5, 0, QByteArray("\x34\x12", 2), 1), 1);
    ASSERT_EQ(d.writeVarList.size(), 1);
    EXPECT_EQ(d.writeVarList.head().opKind, FX3U_OP_WRITE);

    info.runMode = FX3U_RUN_MODE_CONTROLLER + 1;
    EXPECT_EQ(SetRegisterData(FX3U_AREA_D, 6, 0, QByteArray("\xCD\xAB", 2), 1), 1);
    EXPECT_EQ(d.writeVarList.size(), 1);
    QByteArray values;
    GetRegisterData(FX3U_AREA_D, 6, 0, values, 1);
    EXPECT_EQ(values, QByteArray("\xCD\xAB", 2));
}

TEST_F(DriverTest, WriteListHoldsListLimitRecords)
{
    VarInfo v = fxtest::Var(FX3U_AREA_D, 0, 1);
    for (int i = 0; i < FX3U_LIST_LIMIT; ++i)
        ASSERT_EQ(AddListWriteVar(&v, 0), i + 1);
    EXPECT_EQ(AddListWriteVar(&v, 0), FX3U_LIST_LIMIT);
}

// A one-shot read that gets no reply is given up with the no-reply code of
// its hostCode, and the callback hears FX3U_STATUS_GIVEN_UP.
TEST_F(DriverTest, GiveUpReportsNoReplyCodeAndGivenUpStatus)
{
    static int status = 0;
    status = 0;
    RegistCallBackFuncIntf([](int, int, int, int s) { status = s; }, 0);
    info.retryLimit = 0;
    VarInfo v = fxtest::Var(FX3U_AREA_D, 100, 1);
    v.hostCode = 3;
    ASSERT_EQ(AddListOnceReadVar(&v), 1);
    ASSERT_NE(ComCommunication(), nullptr);
    QByteArray nothing;
    EXPECT_EQ(DataCom(&nothing), Fx3uGiveUpCode(FX3U_RESULT_NO_REPLY, 3));
    EXPECT_EQ(status, FX3U_STATUS_GIVEN_UP);
}

TEST(Header, ResultNameNamesEveryCodeByItsBase)
{
    const struct {
        int code;
        const char *name;
    } cases[] = {
        {FX3U_RESULT_RETRY, "FX3U_RESULT_RETRY"},
        {FX3U_RESULT_GOOD, "FX3U_RESULT_GOOD"},
        {11, "FX3U_RESULT_BAD_REPLY"},
        {22, "FX3U_RESULT_BAD_REPLY"},
        {41, "FX3U_RESULT_NO_REPLY"},
        {52, "FX3U_RESULT_NO_REPLY"},
        {71, "FX3U_RESULT_WRONG_LENGTH"},
        {82, "FX3U_RESULT_WRONG_LENGTH"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(Fx3uResultName(c.code), c.name) << c.code;
    for (int code : {-1, 2, 10, 23, 40, 53, 70, 83})
        EXPECT_EQ(Fx3uResultName(code), nullptr) << code;
}

// Checklist 2's worked example, and its rounding: the whole product is
// rounded up, so a half microsecond still counts.
TEST(Header, ReplyTimeOutIsTheChecklistsFormula)
{
    EXPECT_EQ(Fx3uCharUs(9600, 10), 1042);
    EXPECT_EQ(Fx3uCharUs(9600, 12), 1250);
    EXPECT_EQ(Fx3uCharUs(38400, 10), 261);
    EXPECT_EQ(Fx3uCharUs(0, 10), 0);
    EXPECT_EQ(Fx3uReplyTimeoutMs(13, 8, Fx3uCharUs(9600, 10), FX3U_DEFAULT_ANSWER_MS), 233);
    EXPECT_EQ(Fx3uReplyTimeoutMs(13, 434, 261, 200), 376);  // 175000.5 us
    EXPECT_EQ(Fx3uReplyTimeoutMs(0, 0, 1042, 50), 50);
}

// The record ComCommunication hands out still shows the request after the
// DataCom call that answers it, as checklist 10 reads it then.
TEST_F(DriverTest, TheRequestRecordOutlastsTheDataComThatAnswersIt)
{
    VarInfo v = fxtest::Var(FX3U_AREA_D, 100, 2);
    ASSERT_EQ(AddListOnceReadVar(&v), 1);
    FrameInfo *f = ComCommunication();
    ASSERT_NE(f, nullptr);
    const FrameInfo before = *f;
    QByteArray reply = "\x02" + QByteArray(f->dataChars, '1') + "\x03";
    unsigned sum = 0;
    for (int i = 1; i < reply.size(); ++i)
        sum += static_cast<unsigned char>(reply[i]);
    reply += QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0');
    ASSERT_EQ(reply.size(), f->replyLength);
    EXPECT_EQ(DataCom(&reply), FX3U_RESULT_GOOD);
    EXPECT_EQ(f->request, before.request);
    EXPECT_EQ(f->item.area, before.item.area);
    EXPECT_EQ(f->item.start, before.item.start);
    EXPECT_EQ(f->item.opKind, before.item.opKind);
    EXPECT_EQ(f->dataChars, before.dataChars);
    EXPECT_EQ(f->replyLength, before.replyLength);
}

// In local mode an element whose bytes the values lack keeps its value.
TEST_F(DriverTest, LocalModeLeavesElementsWithoutBytesAsTheyWere)
{
    info.runMode = 0;
    ASSERT_EQ(SetRegisterData(FX3U_AREA_D, 100, 0, QByteArray("\x11\x22\x33\x44", 4), 2), 1);
    ASSERT_EQ(SetRegisterData(FX3U_AREA_D, 100, 0, QByteArray("\x55\x66\x77", 3), 2), 1);
    QByteArray values;
    GetRegisterData(FX3U_AREA_D, 100, 0, values, 2);
    EXPECT_EQ(values, QByteArray("\x55\x66\x33\x44", 4));
}

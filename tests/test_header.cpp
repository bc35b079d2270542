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

// SPDX-License-Identifier: MIT
// DataCom: reply checking, result codes, retries, give-up, list advance,
// completion callbacks and the pass counter.
#include "core/exchange.h"
#include "support/driver_fixture.h"
#include "test_replies_support.h"

#include <QMutex>
#include <cstring>
#include <ostream>
#include <tuple>

using fxtest::Ack;
using fxtest::Answer;
using fxtest::Call;
using fxtest::DataReply;
using fxtest::Hex;
using fxtest::Nak;
using fxtest::Var;

namespace {

class Replies : public fxtest::CallbackTest {
protected:
    Replies() : CallbackTest(77, 5) { }

    // A cyclic read of one data register, as the host would hand it.
    void QueueRead(int start, int hostCode = 0)
    {
        VarInfo v = Var("D", start, 1);
        v.hostCode = hostCode;
        AddListReadVar(&v);
    }
    void QueueWrite(int start, int hostCode = 0, int hostId = 0)
    {
        VarInfo v = Var("D", start, 1);
        v.hostCode = hostCode;
        v.hostId = hostId;
        v.opKind = 1;
        v.data = Hex("34 12");
        AddListWriteVar(&v, 0);
    }
};

}  // namespace

// ---- result codes ----

struct CodeCase {
    const char *name;
    const char *reply;  // to a one-word read, whose reply is 8 bytes
    int base;
};

void PrintTo(const CodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ResultCodes : public Replies,
                    public ::testing::WithParamInterface<std::tuple<CodeCase, int>> { };

TEST_P(ResultCodes, GiveUpCodeCarriesTheHostCodeInItsRange)
{
    const CodeCase &c = std::get<0>(GetParam());
    const int t = std::get<1>(GetParam());
    info.retryLimit = 0;
    QueueRead(100, t);
    ASSERT_NE(ComCommunication(), nullptr);
    const int want = t >= 0 && t <= 11 ? c.base + t : c.base;
    EXPECT_EQ(Answer(Hex(c.reply)), want) << c.name << ", hostCode " << t;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ResultCodes,
    ::testing::Combine(::testing::Values(CodeCase {"nothing", "", 41},
                                         CodeCase {"one byte to a read", "06", 71},
                                         CodeCase {"too short", "02 30 30 03 36 33", 71},
                                         // 8 bytes: STX 0 0 0 0 ETX and a wrong sum (right: C3)
                                         CodeCase {"bad checksum", "02 30 30 30 30 03 43 34", 11},
                                         CodeCase {"no STX", "30 30 30 30 30 03 43 33", 11}),
                       ::testing::Values(0, 1, 5, 11, 12, -1, 1000)));

TEST(GiveUpCode, AddsOnlyHostCodesZeroToEleven)
{
    const int bases[] = {fx::kBadReply, fx::kNoReply, fx::kWrongLength};
    for (int base : bases) {
        EXPECT_EQ(fx::GiveUpCode(base, 0), base);
        EXPECT_EQ(fx::GiveUpCode(base, 11), base + 11);
        EXPECT_EQ(fx::GiveUpCode(base, 12), base);
        EXPECT_EQ(fx::GiveUpCode(base, -1), base);
    }
}

// ---- retries ----

class RetryBudget : public Replies, public ::testing::WithParamInterface<int> { };

TEST_P(RetryBudget, SendsTheSameRequestRetryLimitPlusOneTimes)
{
    const int limit = GetParam();
    info.retryLimit = limit;
    QueueRead(100);
    QueueRead(200);
    FrameInfo *first = ComCommunication();
    ASSERT_NE(first, nullptr);
    const QByteArray bytes = first->request;
    for (int i = 0; i < limit; ++i) {
        EXPECT_EQ(Answer(QByteArray()), 0) << "failure " << i + 1;
        EXPECT_FALSE(d.linkFailed);
        FrameInfo *again = ComCommunication();
        ASSERT_EQ(again, first);
        EXPECT_EQ(again->request, bytes);
    }
    EXPECT_EQ(Answer(QByteArray()), 41);
    EXPECT_TRUE(d.frameList.isEmpty());
    EXPECT_TRUE(d.linkFailed);
    EXPECT_EQ(info.failCount, 0);
    // The cyclic read moved to the end; the next one is served.
    EXPECT_EQ(d.readVarList.head().start, 200);
    EXPECT_EQ(d.readVarList.at(1).start, 100);
}

INSTANTIATE_TEST_SUITE_P(Limits, RetryBudget, ::testing::Values(0, 1, 2, 5));

TEST_F(Replies, EveryRequestGetsItsWholeRetryBudget)
{
    info.retryLimit = 2;
    QueueRead(100);
    QueueRead(200);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(QByteArray()), 0);
    EXPECT_EQ(Answer(QByteArray()), 0);
    EXPECT_EQ(Answer(DataReply("0000")), 1);
    EXPECT_EQ(info.failCount, 0);
    // The second request fails twice and is still retried.
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(QByteArray()), 0);
    EXPECT_EQ(Answer(QByteArray()), 0);
    EXPECT_FALSE(d.linkFailed);
    EXPECT_EQ(Answer(QByteArray()), 41);
}

TEST_F(Replies, GoodReplyClearsLinkFailed)
{
    QueueRead(100);
    d.linkFailed = true;
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(DataReply("0000")), 1);
    EXPECT_FALSE(d.linkFailed);
}

TEST_F(Replies, LowerCaseChecksumIsABadReply)
{
    info.retryLimit = 2;
    QueueRead(100, 4);
    ASSERT_NE(ComCommunication(), nullptr);
    // STX 0 0 0 0 ETX: sum 0xC3, sent as "c3".
    const QByteArray lower = Hex("02 30 30 30 30 03 63 33");
    EXPECT_EQ(Answer(lower), 0);
    EXPECT_EQ(Answer(lower), 0);
    EXPECT_EQ(Answer(lower), 15);
}

// ---- writes: acknowledge and negative acknowledge ----

TEST_F(Replies, AcknowledgeFinishesTheWrite)
{
    QueueWrite(0, 3, 42);
    FrameInfo *request = ComCommunication();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->replyLength, 1);
    EXPECT_EQ(Answer(Ack()), 1);
    EXPECT_TRUE(d.writeVarList.isEmpty());
    EXPECT_TRUE(d.frameList.isEmpty());
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{77, 3, 42, 1}}));
}

TEST_F(Replies, NegativeAcknowledgeIsRetriedThenGivenUp)
{
    info.retryLimit = 2;
    QueueWrite(0, 3, 42);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(Nak()), 0);
    EXPECT_EQ(Answer(Nak()), 0);
    EXPECT_TRUE(fxtest::Calls().empty());
    EXPECT_EQ(d.writeVarList.size(), 1);
    EXPECT_EQ(Answer(Nak()), 14);
    EXPECT_TRUE(d.writeVarList.isEmpty());
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{77, 3, 42, 2}}));
}

TEST_F(Replies, DataFrameToAWriteIsTheWrongLength)
{
    info.retryLimit = 0;
    QueueWrite(0, 1);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(DataReply("00")), 72);
}

// The host's frame counters can say an exchange goes on after its last
// frame: the write is then built and sent again exactly as it was.
struct RunOutCase {
    const char *area;
    int start;
    const char *data;
};

void PrintTo(const RunOutCase &c, std::ostream *os)
{
    *os << c.area;
}

class WriteFramesRunOut : public Replies, public ::testing::WithParamInterface<RunOutCase> {
protected:
    // One exchange of the write; its requests and the item of its last one.
    // With `goOn` the counters are told of one frame more before the last
    // reply.
    std::vector<QByteArray> Exchange(bool goOn, VarInfo &item)
    {
        std::vector<QByteArray> requests;
        for (;;) {
            FrameInfo *r = ComCommunication();
            if (!r)
                return requests;
            requests.push_back(r->request);
            item = r->item;
            const bool last = info.framesDone + 1 >= info.framesPerExchange;
            if (last && goOn)
                ++info.framesPerExchange;
            EXPECT_EQ(Answer(fxtest::Respond(*r)), 1);
            if (last)
                return requests;
        }
    }
};

TEST_P(WriteFramesRunOut, TheWriteIsSentAgainAsItWas)
{
    const RunOutCase &c = GetParam();
    VarInfo v = Var(c.area, c.start, 1, Hex(c.data));
    v.opKind = 1;
    v.hostId = 9;
    v.addrText = QStringLiteral("text");
    AddListWriteVar(&v, 0);

    VarInfo firstItem {};
    const std::vector<QByteArray> first = Exchange(true, firstItem);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(fxtest::Calls().empty());
    ASSERT_EQ(d.writeVarList.size(), 1);

    VarInfo againItem {};
    const std::vector<QByteArray> again = Exchange(false, againItem);
    EXPECT_EQ(again, first);
    EXPECT_EQ(againItem.area, v.area);
    EXPECT_EQ(againItem.addrText, v.addrText);
    EXPECT_EQ(againItem.data, v.data);
    EXPECT_EQ(againItem.start, v.start);
    EXPECT_EQ(againItem.hostId, 9);
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{77, 0, 9, 1}}));
    EXPECT_TRUE(d.writeVarList.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteFramesRunOut,
                         ::testing::Values(RunOutCase {"D", 5, "34 12"}, RunOutCase {"M", 7, "01"},
                                           RunOutCase {"D_bit", 21, "01"}));

// ---- callbacks ----

TEST_F(Replies, OneCallbackPerHostVariable)
{
    info.retryLimit = 0;
    // 40 words with 32 per request: two one-shot blocks of one variable.
    VarInfo v = Var("D", 0, 40);
    v.hostCode = 2;
    v.hostId = 9;
    ASSERT_EQ(AddListOnceReadVar(&v), 2);
    VarInfo other = Var("D", 100, 1);
    other.hostCode = 2;
    other.hostId = 10;
    ASSERT_EQ(AddListOnceReadVar(&other), 3);

    // The first block is given up, the second answered: the variable is
    // reported once, after its last block, and as given up, since part of
    // it was never read.
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(QByteArray()), 43);
    EXPECT_TRUE(fxtest::Calls().empty());
    FrameInfo *second = ComCommunication();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Answer(fxtest::Respond(*second)), 1);
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{77, 2, 9, 2}}));
    FrameInfo *third = ComCommunication();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Answer(fxtest::Respond(*third)), 1);
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{77, 2, 9, 2}, {77, 2, 10, 1}}));
}

namespace {

// Answers the exchanges one by one: 'g' a good reply to the request in
// flight, 'x' a give-up (retryLimit 0 and no reply).
void RunExchanges(const char *plan)
{
    for (const char *p = plan; *p; ++p) {
        FrameInfo *request = ComCommunication();
        ASSERT_NE(request, nullptr) << "exchange " << (p - plan);
        if (*p == 'g')
            ASSERT_EQ(Answer(fxtest::Respond(*request)), 1) << "exchange " << (p - plan);
        else
            ASSERT_GT(Answer(QByteArray()), 1) << "exchange " << (p - plan);
    }
}

}  // namespace

// Every SetRegisterData record carries hostCode 0 and hostId 0, so all of
// them stand for one host variable: whichever was given up, the one
// callback says so.
TEST_F(Replies, SetRegisterDataWritesGivenUpInPartAreReportedGivenUp)
{
    info.retryLimit = 0;
    SetRegisterData(QStringLiteral("D"), 0, 0, Hex("01 00"), 1);
    SetRegisterData(QStringLiteral("D"), 1, 0, Hex("02 00"), 1);
    RunExchanges("xg");
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{77, 0, 0, 2}}));
    // The mark ends with its callback: the next write stands on its own.
    SetRegisterData(QStringLiteral("D"), 2, 0, Hex("03 00"), 1);
    RunExchanges("g");
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{77, 0, 0, 2}, {77, 0, 0, 1}}));
}

TEST_F(Replies, RetriedThenGivenUpRecordMarksItsVariable)
{
    // NAK three times with retryLimit 2: 0, 0, 11; then an ACK for D1.
    info.retryLimit = 2;
    SetRegisterData(QStringLiteral("D"), 0, 0, Hex("01 00"), 1);
    SetRegisterData(QStringLiteral("D"), 1, 0, Hex("02 00"), 1);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(Nak()), 0);
    EXPECT_EQ(Answer(Nak()), 0);
    EXPECT_EQ(Answer(Nak()), 11);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(Ack()), 1);
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{77, 0, 0, 2}}));
}

struct RunCase {
    const char *name;
    const char *plan;  // the three records of one SetRegisterData call, in order
    int status;
};

void PrintTo(const RunCase &c, std::ostream *os)
{
    *os << c.name;
}

class OneCallSplitIntoRecords : public Replies, public ::testing::WithParamInterface<RunCase> { };

TEST_P(OneCallSplitIntoRecords, IsReportedOnceGivenUpIfAnyPartWas)
{
    info.retryLimit = 0;
    info.blockSize = 4;
    ASSERT_EQ(SetRegisterData(QStringLiteral("R"), 0, 0, QByteArray(20, '\x11'), 10), 3);
    RunExchanges(GetParam().plan);
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{77, 0, 0, GetParam().status}}));
    EXPECT_TRUE(d.writeVarList.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Plans, OneCallSplitIntoRecords,
                         ::testing::Values(RunCase {"all written", "ggg", 1},
                                           RunCase {"first given up", "xgg", 2},
                                           RunCase {"middle given up", "gxg", 2},
                                           RunCase {"last given up", "ggx", 2},
                                           RunCase {"all given up", "xxx", 2}));

TEST_F(Replies, GivenUpMarkStaysWithItsOwnVariable)
{
    info.retryLimit = 0;
    // A(2, 9) given up while A still has a record queued; B(3, 9) between.
    QueueWrite(0, 2, 9);
    QueueWrite(1, 3, 9);
    QueueWrite(2, 2, 9);
    RunExchanges("xgg");
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{77, 3, 9, 1}, {77, 2, 9, 2}}));
}

// A record's callback waits while a later entry belongs to the same host
// variable, which both hostCode and hostId name.
struct IdentityCase {
    const char *name;
    int hostCode;
    int hostId;
    bool sameVariable;
};

void PrintTo(const IdentityCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeldBackCallback : public Replies, public ::testing::WithParamInterface<IdentityCase> { };

TEST_P(HeldBackCallback, WaitsOnlyForTheSameHostVariable)
{
    const IdentityCase &c = GetParam();
    QueueWrite(0, 2, 9);
    QueueWrite(1, c.hostCode, c.hostId);
    RunExchanges("g");
    const std::vector<Call> first = {{77, 2, 9, 1}};
    EXPECT_EQ(fxtest::Calls(), c.sameVariable ? std::vector<Call> {} : first);
    RunExchanges("g");
    EXPECT_EQ(fxtest::Calls().size(), c.sameVariable ? 1u : 2u);
    EXPECT_EQ(fxtest::Calls().back(), (Call {77, c.hostCode, c.hostId, 1}));
}

INSTANTIATE_TEST_SUITE_P(Identities, HeldBackCallback,
                         ::testing::Values(IdentityCase {"same code and id", 2, 9, true},
                                           IdentityCase {"other code", 3, 9, false},
                                           IdentityCase {"other id", 2, 10, false},
                                           IdentityCase {"both other", 4, 1, false}));

TEST_F(Replies, OneShotOfOtherHostCodeIsReportedAtOnce)
{
    VarInfo a = Var("D", 0, 1);
    a.hostCode = 1;
    a.hostId = 6;
    VarInfo b = Var("D", 5, 1);
    b.hostCode = 2;
    b.hostId = 6;
    AddListOnceReadVar(&a);
    AddListOnceReadVar(&b);
    RunExchanges("g");
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{77, 1, 6, 1}}));
}

TEST_F(Replies, NoCallbackRegisteredStillFinishesTheWrite)
{
    RegistCallBackFuncIntf(nullptr, 0);
    QueueWrite(0);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(Ack()), 1);
    EXPECT_TRUE(d.writeVarList.isEmpty());
}

TEST_F(Replies, CallbackGetsTheCurrentHostTag)
{
    QueueWrite(0, 1, 1);
    ASSERT_NE(ComCommunication(), nullptr);
    info.hostTag = 1234;
    EXPECT_EQ(Answer(Ack()), 1);
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{1234, 1, 1, 1}}));
}

namespace {

struct InsideCallback {
    bool listMutexFree = false;
    int writeListSize = -1;
};
InsideCallback inside;

// Queues the host's next write from inside the callback, as a host may.
void QueueNextWrite(int, int, int, int)
{
    Mitsubishi_FX3U_FX3G &d = fx::Driver();
    inside.listMutexFree = d.listMutex.tryLock();
    if (inside.listMutexFree)
        d.listMutex.unlock();
    VarInfo v = Var("D", 7, 1);
    v.data = Hex("01 00");
    inside.writeListSize = AddListWriteVar(&v, 0);
}

}  // namespace

TEST_F(Replies, CallbackRunsWithTheListsUnlocked)
{
    inside = {};
    RegistCallBackFuncIntf(QueueNextWrite, 0);
    QueueWrite(0);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(Ack()), 1);
    EXPECT_TRUE(inside.listMutexFree);
    EXPECT_EQ(inside.writeListSize, 1);
    ASSERT_EQ(d.writeVarList.size(), 1);
    EXPECT_EQ(d.writeVarList.head().start, 7);
}

// ---- the pass over the read list ----

TEST_F(Replies, CycleDoneAfterMoreExchangesThanTheReadListHolds)
{
    QueueRead(0);
    QueueRead(100);
    QueueRead(200);
    const int wantCycleDone[] = {0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 6; ++i) {
        FrameInfo *request = ComCommunication();
        ASSERT_NE(request, nullptr);
        ASSERT_EQ(Answer(fxtest::Respond(*request)), 1);
        EXPECT_EQ(info.cycleDone, wantCycleDone[i]) << "exchange " << i + 1;
        // Counting stops once the pass is done.
        EXPECT_EQ(d.successCount, i < 3 ? i + 1 : 0) << "exchange " << i + 1;
    }
}

// cycleDone counts finished exchanges of every list, not reads of the
// read list: it rises at the first finished exchange after as many as the
// read list holds, here with no read served at all.
TEST_F(Replies, CycleDoneCountsWritesToo)
{
    QueueRead(0);
    QueueRead(100);
    QueueRead(200);
    for (int i = 0; i < 4; ++i)
        QueueWrite(10 * i);
    const int wantCycleDone[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        FrameInfo *request = ComCommunication();
        ASSERT_NE(request, nullptr);
        ASSERT_EQ(request->item.opKind, FX3U_OP_WRITE) << "exchange " << i + 1;
        ASSERT_EQ(Answer(Ack()), 1);
        EXPECT_EQ(info.cycleDone, wantCycleDone[i]) << "exchange " << i + 1;
    }
}

TEST_F(Replies, FailedReplyRestartsThePass)
{
    QueueRead(0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(ComCommunication(), nullptr);
        ASSERT_EQ(Answer(DataReply("0000")), 1);
    }
    EXPECT_EQ(info.cycleDone, 1);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(Answer(QByteArray()), 0);
    EXPECT_EQ(info.cycleDone, 0);
    EXPECT_EQ(d.successCount, 0);
    EXPECT_EQ(Answer(DataReply("0000")), 1);
    EXPECT_EQ(d.successCount, 1);
}

// ---- nothing in flight ----

TEST_F(Replies, DataComWithNothingInFlightChangesNothing)
{
    QueueRead(0);
    QueueWrite(0);
    VarInfo once = Var("D", 3, 1);
    AddListOnceReadVar(&once);
    d.curListKind = fx::ListKind::Write;
    d.successCount = 2;
    d.linkFailed = true;
    info.failCount = 1;
    info.framesDone = 0;
    info.framesPerExchange = 1;
    const ComInfo before = info;
    for (const QByteArray &reply : {QByteArray(), Ack(), DataReply("0000")}) {
        EXPECT_EQ(Answer(reply), 0);
        EXPECT_EQ(std::memcmp(&before, &info, sizeof info), 0);
        EXPECT_EQ(d.successCount, 2);
        EXPECT_TRUE(d.linkFailed);
        EXPECT_EQ(d.curListKind, fx::ListKind::Write);
        EXPECT_EQ(d.readVarList.size(), 1);
        EXPECT_EQ(d.writeVarList.size(), 1);
        EXPECT_EQ(d.onceReadVarList.size(), 1);
        EXPECT_TRUE(fxtest::Calls().empty());
    }
    EXPECT_EQ(DataCom(nullptr), 0);
}

TEST_F(Replies, NullReplyIsNoReply)
{
    info.retryLimit = 0;
    QueueRead(0, 6);
    ASSERT_NE(ComCommunication(), nullptr);
    EXPECT_EQ(DataCom(nullptr), 47);
}

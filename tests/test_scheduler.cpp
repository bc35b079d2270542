// SPDX-License-Identifier: MIT
// ComCommunication: which list is served when, the request in flight, and
// records that no frame can be built for.
#include "support/driver_fixture.h"
#include "test_replies_support.h"

#include <ostream>
#include <string>
#include <utility>

using fxtest::Answer;
using fxtest::Call;
using fxtest::DriverTest;
using fxtest::Hex;
using fxtest::Respond;
using fxtest::Var;

namespace {

constexpr int kWriteId = 1;
constexpr int kOnceId = 2;
constexpr int kReadId = 3;

void QueueWrites(int n)
{
    for (int i = 0; i < n; ++i) {
        VarInfo v = Var("D", i, 1);
        v.hostId = kWriteId;
        v.data = Hex("00 00");
        AddListWriteVar(&v, 0);
    }
}

void QueueOnceReads(int n)
{
    for (int i = 0; i < n; ++i) {
        VarInfo v = Var("D", 200 + i, 1);
        v.hostId = kOnceId;
        AddListOnceReadVar(&v);
    }
}

void QueueCyclicReads(int n)
{
    for (int i = 0; i < n; ++i) {
        VarInfo v = Var("D", 100 + i, 1);
        v.hostId = kReadId;
        AddListReadVar(&v);
    }
}

// One letter per call of the exchange loop, each request answered at once:
// W a write, O a one-shot read, R a cyclic read, - nothing to send.
std::string RunTurns(int turns)
{
    std::string out;
    for (int i = 0; i < turns; ++i) {
        FrameInfo *request = ComCommunication();
        if (!request) {
            out += '-';
            continue;
        }
        const int id = request->item.hostId;
        out += id == kWriteId ? 'W' : id == kOnceId ? 'O' : id == kReadId ? 'R' : '?';
        Answer(Respond(*request));
    }
    return out;
}

struct OrderCase {
    int writes;
    int onceReads;
    int cyclicReads;
    const char *order;
};

void PrintTo(const OrderCase &c, std::ostream *os)
{
    *os << c.writes << " writes, " << c.onceReads << " one-shot, " << c.cyclicReads << " cyclic";
}

class SchedulerOrder : public DriverTest, public ::testing::WithParamInterface<OrderCase> { };

}  // namespace

TEST_P(SchedulerOrder, ServesTheListsInTurn)
{
    const OrderCase &c = GetParam();
    QueueWrites(c.writes);
    QueueOnceReads(c.onceReads);
    QueueCyclicReads(c.cyclicReads);
    EXPECT_EQ(RunTurns(static_cast<int>(std::string(c.order).size())), c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SchedulerOrder,
    ::testing::Values(OrderCase {7, 0, 1, "WWWWWRWWRR"}, OrderCase {12, 0, 0, "WWWWW-WWWWW-WW-"},
                      OrderCase {5, 5, 1, "WWWWWOOOOORR"},
                      OrderCase {7, 7, 1, "WWWWWOOOOORWWOORRR"},
                      // One-shot reads go out while writes wait for their next turn.
                      OrderCase {6, 1, 1, "WWWWWORW"}, OrderCase {0, 3, 1, "OOORRR"},
                      OrderCase {0, 7, 0, "OOOOO-OO-"}, OrderCase {0, 0, 2, "RRRR"},
                      OrderCase {0, 0, 0, "--"}));

TEST_F(DriverTest, NothingToSendEndsThePass)
{
    d.writeBurst = 3;
    d.onceBurst = 4;
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_EQ(info.cycleDone, 1);
    EXPECT_EQ(d.writeBurst, 0);
    EXPECT_EQ(d.onceBurst, 0);
    EXPECT_EQ(d.curListKind, fx::ListKind::None);
    EXPECT_TRUE(d.frameList.isEmpty());
}

TEST_F(DriverTest, RequestInFlightIsReturnedUnchanged)
{
    QueueWrites(2);
    QueueCyclicReads(1);
    FrameInfo *first = ComCommunication();
    ASSERT_NE(first, nullptr);
    const QByteArray bytes = first->request;
    EXPECT_EQ(d.curListKind, fx::ListKind::Write);
    EXPECT_EQ(d.writeBurst, 1);

    info.cycleDone = 0;
    FrameInfo *again = ComCommunication();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->request, bytes);
    EXPECT_EQ(d.curListKind, fx::ListKind::Write);
    EXPECT_EQ(d.writeBurst, 1);
    EXPECT_EQ(d.onceBurst, 0);
    EXPECT_EQ(d.writeVarList.size(), 2);
    EXPECT_EQ(d.readVarList.size(), 1);
    EXPECT_EQ(d.frameList.size(), 1);
    EXPECT_EQ(info.cycleDone, 0);
}

TEST_F(DriverTest, BuildingAReadSetsTheFrameCounters)
{
    info.framesDone = 5;
    info.framesPerExchange = 7;
    QueueCyclicReads(1);
    FrameInfo *request = ComCommunication();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(info.framesPerExchange, 1);
    EXPECT_EQ(info.framesDone, 0);
    EXPECT_EQ(d.curListKind, fx::ListKind::Read);
    // The head stays on its list until its exchange ends.
    EXPECT_EQ(d.readVarList.size(), 1);
}

// ---- records that no frame can be built for ----

namespace {

class Unbuildable : public fxtest::CallbackTest {
protected:
    Unbuildable() : CallbackTest(8) { }
};

VarInfo WriteOf(const char *area, int start, int hostCode, int hostId)
{
    VarInfo v = Var(area, start, 1);
    v.hostCode = hostCode;
    v.hostId = hostId;
    v.data = Hex("01 00");
    return v;
}

}  // namespace

TEST_F(Unbuildable, WriteIsDroppedAndReportedGivenUp)
{
    // Inputs, no area, and writes wholly outside what the controller maps.
    const std::pair<const char *, int> writes[] = {
        {"X", 0}, {"Z", 0}, {"d", 0}, {"", 0}, {"D", 8000}, {"M", 3072}, {"D_bit", 8000 * 16},
    };
    for (const auto &w : writes) {
        const std::string name = std::string(w.first) + " " + std::to_string(w.second);
        fxtest::CallLog::Instance().Clear();
        d.writeBurst = 0;  // each case starts a burst of its own
        VarInfo bad = WriteOf(w.first, w.second, 4, 40);
        AddListWriteVar(&bad, 0);
        VarInfo good = WriteOf("D", 0, 5, 50);
        AddListWriteVar(&good, 0);
        EXPECT_EQ(ComCommunication(), nullptr) << name;
        EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{8, 4, 40, 2}})) << name;
        ASSERT_EQ(d.writeVarList.size(), 1) << name;
        EXPECT_EQ(d.writeVarList.head().hostId, 50) << name;
        EXPECT_FALSE(d.linkFailed);
        // The record behind it goes out at the next turn.
        FrameInfo *next = ComCommunication();
        ASSERT_NE(next, nullptr) << name;
        EXPECT_EQ(next->item.hostId, 50);
        EXPECT_EQ(Answer(fxtest::Ack()), 1);
    }
}

TEST_F(Unbuildable, OneShotReadIsDroppedAndReportedGivenUp)
{
    VarInfo bad = Var("Z", 0, 1);
    bad.hostCode = 1;
    bad.hostId = 11;
    AddListOnceReadVar(&bad);
    VarInfo good = Var("D", 0, 1);
    good.hostId = 12;
    AddListOnceReadVar(&good);
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{8, 1, 11, 2}}));
    ASSERT_EQ(d.onceReadVarList.size(), 1);
    FrameInfo *next = ComCommunication();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->item.hostId, 12);
}

TEST_F(Unbuildable, CyclicReadGoesToTheEnd)
{
    VarInfo bad = Var("Z", 0, 1);
    AddListReadVar(&bad);
    QueueCyclicReads(1);
    EXPECT_EQ(ComCommunication(), nullptr);
    ASSERT_EQ(d.readVarList.size(), 2);
    EXPECT_EQ(d.readVarList.head().hostId, kReadId);
    EXPECT_EQ(d.readVarList.at(1).area, QStringLiteral("Z"));
    EXPECT_TRUE(fxtest::Calls().empty());
    EXPECT_EQ(RunTurns(3), "R-R");
}

TEST_F(Unbuildable, HostVariableIsReportedOnceWithItsLastRecord)
{
    VarInfo first = WriteOf("X", 0, 2, 20);
    VarInfo second = WriteOf("X", 1, 2, 20);
    AddListWriteVar(&first, 0);
    AddListWriteVar(&second, 0);
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_TRUE(fxtest::Calls().empty());
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_EQ(fxtest::Calls(), (std::vector<Call> {{8, 2, 20, 2}}));
    EXPECT_TRUE(d.writeVarList.isEmpty());
}

TEST_F(Unbuildable, TurnStillCountsAgainstTheBurst)
{
    VarInfo bad = WriteOf("X", 0, 0, 0);
    AddListWriteVar(&bad, 0);
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_EQ(d.writeBurst, 1);
    EXPECT_EQ(d.curListKind, fx::ListKind::Write);
}

// SPDX-License-Identifier: MIT
// Host threads against the exchange loop. The host may write, read, queue
// one-shot reads and rebuild the cyclic list on its own threads while one
// thread runs ComCommunication and DataCom; under ThreadSanitizer this must
// report nothing, and everywhere nothing may be lost or deadlock: every
// write queued is reported exactly once, and what reached the controller is
// what was written and what the image shows.
#include "core/driver.h"
#include "sim/controller.h"
#include "sim/memory.h"
#include "support/reset.h"
#include "test_replies_support.h"

#include <gtest/gtest.h>

#include <QMutexLocker>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kHostRounds = 400;

// Writes with host variables of their own, one register each, of an area
// that nothing else writes or reads from the controller.
constexpr int kTrackedFirstId = 100000;
constexpr int kTrackedRegister = 1000;
constexpr int kReadBackId = 200000;
constexpr int kListFull = 1024;

std::atomic<int> callbacks {0};
// Made on the exchange thread only; looked at after it has been joined.
std::map<int, std::vector<int>> trackedStatuses;  // hostId -> statuses reported

// From inside DataCom, as a host may: read a value back.
void CountAndRead(int, int, int hostId, int status)
{
    QByteArray values;
    GetRegisterData(QStringLiteral("D"), 0, 0, values, 1);
    if (hostId >= kTrackedFirstId && hostId < kTrackedFirstId + kHostRounds)
        trackedStatuses[hostId].push_back(status);
    callbacks.fetch_add(1);
}

uint16_t TrackedValue(int i)
{
    return static_cast<uint16_t>(0x1000 + 7 * i);
}

// The simulated controller, written without the driver's protocol code.
struct Plc {
    fxsim::Memory memory;
    fxsim::Controller controller {memory};

    QByteArray Answer(const FrameInfo &request)
    {
        const std::string frame(request.request.constData(),
                                static_cast<size_t>(request.requestLength));
        const std::string reply = controller.Answer(frame);
        return QByteArray(reply.data(), static_cast<int>(reply.size()));
    }
};

// Every 40th tracked write is lost on the line each time it is sent.
bool AlwaysLost(const FrameInfo &request)
{
    const int i = request.item.start - kTrackedRegister;
    return request.item.area == QLatin1String("R") && i >= 0 && i % 40 == 39;
}

// A line that mostly carries the request to the controller and its answer
// back, sometimes loses the request and sometimes brings a NAK instead, so
// that retries and give-ups happen too. A request lost never reaches the
// controller.
QByteArray Reply(Plc &plc, const FrameInfo &request, int turn)
{
    if (turn % 13 == 0 || AlwaysLost(request))
        return QByteArray();
    if (turn % 17 == 0)
        return fxtest::Nak();
    return plc.Answer(request);
}

void RunExchangeLoop(Plc &plc, const std::atomic<bool> &stop, std::atomic<int> &exchanges)
{
    for (int turn = 1; !stop.load(); ++turn) {
        FrameInfo *request = ComCommunication();
        if (!request)
            continue;
        QByteArray reply = Reply(plc, *request, turn);
        DataCom(&reply);
        exchanges.fetch_add(1);
    }
}

// Runs the exchange on a good line until the write and one-shot lists are
// empty; every reply must be good. The image keeps SD beyond SD8255, which
// the controller does not hold and refuses to read: those reads are answered
// with filler data, as by a controller that accepts everything.
void Drain(Plc &plc)
{
    Mitsubishi_FX3U_FX3G &d = fx::Driver();
    for (int turn = 1; turn < 100000; ++turn) {
        FrameInfo *request = ComCommunication();
        if (!request && d.writeVarList.isEmpty() && d.onceReadVarList.isEmpty())
            break;
        if (request) {
            QByteArray reply = plc.Answer(*request);
            if (reply == fxtest::Nak() && request->item.area == QLatin1String("SD"))
                reply = fxtest::Respond(*request);
            EXPECT_EQ(DataCom(&reply), 1) << request->request.constData();
        }
    }
}

// Whether the write list has room for a few more records, as a careful host
// may ask before it writes.
bool WriteListHasRoom()
{
    Mitsubishi_FX3U_FX3G &d = fx::Driver();
    QMutexLocker lock(&d.listMutex);
    return d.writeVarList.size() < kListFull - 64;
}

bool WriteListEmpty()
{
    Mitsubishi_FX3U_FX3G &d = fx::Driver();
    QMutexLocker lock(&d.listMutex);
    return d.writeVarList.isEmpty();
}

// One write of one register per round, each its own host variable, when
// the list has room. Records whether AddListWriteVar surely queued it: a size
// below the limit says so; the limit itself may also mean that the other
// writers filled the list first and the record was dropped.
void TrackedWriter(std::vector<int> &surelyQueued)
{
    for (int i = 0; i < kHostRounds; ++i) {
        while (!WriteListHasRoom())
            std::this_thread::yield();
        VarInfo w {};
        w.area = QStringLiteral("R");
        w.hostCode = i % 12;
        w.hostId = kTrackedFirstId + i;
        w.opKind = 1;
        w.start = kTrackedRegister + i;
        w.count = 1;
        const uint16_t value = TrackedValue(i);
        const char bytes[] = {char(value & 0xFF), char(value >> 8)};
        w.data = QByteArray(bytes, 2);
        surelyQueued[size_t(i)] = AddListWriteVar(&w, 0) < kListFull;
    }
}

void Writer(int id)
{
    for (int i = 0; i < kHostRounds; ++i) {
        const QByteArray bytes(6, static_cast<char>(i));
        SetRegisterData(QStringLiteral("D"), (id * 50 + i) % 200, 0, bytes, 3);
        SetRegisterData(QStringLiteral("M"), i % 64, 0, QByteArray(2, 1), 2);
        SetRegisterData(QStringLiteral("D_bit"), 16 * 300 + i % 32, 0, QByteArray(1, i % 2), 1);
        SetRegisterData(QStringLiteral("32CV"), i % 50, 0, bytes, 4);
        VarInfo w {};
        w.area = QStringLiteral("X");  // never built: removed with status 2
        w.start = i % 8;
        w.count = 1;
        w.data = QByteArray(1, 1);
        AddListWriteVar(&w, 0);
    }
}

void Reader()
{
    const char *areas[] = {"D", "M", "D_bit", "32CV", "SD", "X", "R"};
    for (int i = 0; i < kHostRounds * 4; ++i) {
        QByteArray values;
        GetRegisterData(QString::fromLatin1(areas[i % 7]), i % 100, 0, values, 1 + i % 9);
    }
}

void OnceReader()
{
    for (int i = 0; i < kHostRounds; ++i) {
        VarInfo v {};
        v.area = QString::fromLatin1(i % 3 ? "D" : "SD");
        v.hostCode = i % 12;
        v.hostId = i;
        v.start = i % 3 ? i % 500 : 250;
        v.count = 1 + i % 40;
        AddListOnceReadVar(&v);
    }
}

void Rebuilder()
{
    for (int i = 0; i < kHostRounds / 4; ++i) {
        QList<ReadVarItem> items;
        for (int k = 0; k < 1 + i % 20; ++k) {
            ReadVarItem item {};
            item.area = QString::fromLatin1(k % 2 ? "D" : "M");
            item.start = (k * 37 + i) % 400;
            item.count = 1 + k % 5;
            items.append(item);
        }
        ReCreatReadVarList(items);
    }
}

}  // namespace

TEST(Race, HostThreadsAgainstTheExchangeLoop)
{
    fxtest::ResetDriver();
    ComInfo info {};
    info.blockSize = 16;
    info.retryLimit = 1;
    info.runMode = 2;
    SetComInfo(&info);
    callbacks = 0;
    RegistCallBackFuncIntf(CountAndRead, 0);

    trackedStatuses.clear();

    Plc plc;
    std::atomic<bool> stop {false};
    std::atomic<int> exchanges {0};
    std::vector<int> surelyQueued(kHostRounds, 0);
    std::thread loop(RunExchangeLoop, std::ref(plc), std::cref(stop), std::ref(exchanges));
    std::vector<std::thread> hosts;
    hosts.emplace_back(Writer, 0);
    hosts.emplace_back(Writer, 1);
    hosts.emplace_back(TrackedWriter, std::ref(surelyQueued));
    hosts.emplace_back(Reader);
    hosts.emplace_back(OnceReader);
    hosts.emplace_back(Rebuilder);
    for (std::thread &t : hosts)
        t.join();
    // The line stays as it is until every write queued has been answered or
    // given up, so that the writes it always loses are given up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!WriteListEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    loop.join();

    // Whatever the interleaving: the exchange loop ran, finished writes and
    // one-shot reads were reported, and the lists are intact.
    EXPECT_GT(exchanges.load(), 0);
    EXPECT_GT(callbacks.load(), 0);
    Mitsubishi_FX3U_FX3G &d = fx::Driver();
    EXPECT_LE(d.writeVarList.size(), 1024);
    EXPECT_LE(d.onceReadVarList.size(), 1024);
    // The queued work drains once the host threads are done.
    Drain(plc);
    EXPECT_TRUE(d.writeVarList.isEmpty());
    EXPECT_TRUE(d.onceReadVarList.isEmpty());

    // Each tracked write was reported once, or not at all if the full list
    // dropped it: acknowledged (1) and in the controller, or given up (2)
    // and never there.
    int acknowledged = 0;
    std::vector<uint16_t> expected(kHostRounds, 0);
    for (int i = 0; i < kHostRounds; ++i) {
        const std::vector<int> &statuses = trackedStatuses[kTrackedFirstId + i];
        if (surelyQueued[size_t(i)]) {
            ASSERT_EQ(statuses.size(), 1u) << "write " << i;
        } else {
            ASSERT_LE(statuses.size(), 1u) << "write " << i;
        }
        if (i % 40 == 39 && !statuses.empty()) {
            EXPECT_EQ(statuses[0], 2) << "write " << i << " is never carried";
        }
        if (!statuses.empty() && statuses[0] == 1) {
            expected[size_t(i)] = TrackedValue(i);
            ++acknowledged;
        } else if (!statuses.empty()) {
            EXPECT_EQ(statuses[0], 2) << "write " << i;
        }
        EXPECT_EQ(plc.memory.Get("R", kTrackedRegister + i).value_or(0xDEAD), expected[size_t(i)])
            << "write " << i;
    }
    EXPECT_EQ(trackedStatuses.size(), size_t(kHostRounds));
    EXPECT_GT(acknowledged, 0);

    // Read back from the controller, the image holds what was written.
    VarInfo back {};
    back.area = QStringLiteral("R");
    back.hostId = kReadBackId;
    back.start = kTrackedRegister;
    back.count = kHostRounds;
    AddListOnceReadVar(&back);
    Drain(plc);
    QByteArray image;
    GetRegisterData(QStringLiteral("R"), kTrackedRegister, 0, image, kHostRounds);
    ASSERT_EQ(image.size(), 2 * kHostRounds);
    for (int i = 0; i < kHostRounds; ++i) {
        const uint16_t shown = uint16_t(uint8_t(image[2 * i]) | uint8_t(image[2 * i + 1]) << 8);
        EXPECT_EQ(shown, expected[size_t(i)]) << "register R" << kTrackedRegister + i;
    }
    fxtest::ResetDriver();
}

namespace {

// Spins until every thread of a test has arrived, so that they really
// overlap instead of running one after the other as they start.
void WaitForAll(std::atomic<int> &arrived, int all)
{
    arrived.fetch_add(1);
    while (arrived.load() < all) { }
}

}  // namespace

// The three flash values change together whichever thread sets them: one
// that reads them under the list lock never sees a mix of two calls (and
// ThreadSanitizer sees no race).
TEST(Race, FlashValuesChangeTogetherFromAnyThread)
{
    fxtest::ResetDriver();
    Mitsubishi_FX3U_FX3G &d = fx::Driver();
    constexpr int kSetters = 3;
    std::atomic<int> arrived {0};
    std::atomic<bool> stop {false};
    std::vector<std::thread> setters;
    for (int t = 0; t < kSetters; ++t) {
        setters.emplace_back([&, t] {
            WaitForAll(arrived, kSetters + 1);
            for (int i = 1; i <= 20000; ++i)
                FlashLocalRegister(t * 100000 + i, -(t * 100000 + i), 2 * (t * 100000 + i));
        });
    }
    int mixed = 0;
    std::thread reader([&] {
        WaitForAll(arrived, kSetters + 1);
        while (!stop.load()) {
            d.listMutex.lock();
            const int a = d.flashValues[0], b = d.flashValues[1], c = d.flashValues[2];
            d.listMutex.unlock();
            if (b != -a || c != 2 * a)
                ++mixed;
        }
    });
    for (std::thread &t : setters)
        t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(d.flashValues[1], -d.flashValues[0]);
    fxtest::ResetDriver();
}

// One SetRegisterData call queues all its records under one hold of the
// list lock: two calls on two threads never interleave their records.
TEST(Race, TheRecordsOfOneWriteStayTogether)
{
    constexpr int kBits = 400;
    for (int round = 0; round < 5; ++round) {
        fxtest::ResetDriver();
        ComInfo info {};
        info.blockSize = 16;
        info.runMode = FX3U_RUN_MODE_CONTROLLER;
        SetComInfo(&info);
        std::atomic<int> arrived {0};
        std::vector<std::thread> writers;
        for (int base : {0, 1000}) {
            writers.emplace_back([&, base] {
                WaitForAll(arrived, 2);
                SetRegisterData(QStringLiteral("M"), base, 0, QByteArray(kBits, 1), kBits);
            });
        }
        for (std::thread &t : writers)
            t.join();

        const fx::VarList &list = fx::Driver().writeVarList;
        ASSERT_EQ(list.size(), 2 * kBits);
        // Each half is one call's records, in address order.
        for (int half = 0; half < 2; ++half) {
            const int first = list.at(half * kBits).start;
            for (int i = 0; i < kBits; ++i)
                ASSERT_EQ(list.at(half * kBits + i).start, first + i)
                    << "round " << round << ", record " << half * kBits + i;
        }
    }
    fxtest::ResetDriver();
}

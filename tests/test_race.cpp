// Host threads against the exchange loop. The host may write, read, queue
// one-shot reads and rebuild the cyclic list on its own threads while one
// thread runs ComCommunication and DataCom; under ThreadSanitizer this must
// report nothing, and everywhere nothing may be lost or deadlock.
#include "support/reset.h"
#include "test_replies_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kHostRounds = 400;

std::atomic<int> callbacks {0};

// From inside DataCom, as a host may: read a value back.
void CountAndRead(int, int, int, int)
{
    QByteArray values;
    GetRegisterData(QStringLiteral("D"), 0, 0, values, 1);
    callbacks.fetch_add(1);
}

// A controller that mostly answers well, sometimes not at all and sometimes
// with a broken frame, so that retries and give-ups happen too.
QByteArray Reply(const FrameInfo &request, int turn)
{
    if (turn % 13 == 0)
        return QByteArray();
    if (turn % 17 == 0)
        return fxtest::Nak();
    return fxtest::Respond(request, static_cast<char>('0' + turn % 10));
}

void RunExchangeLoop(const std::atomic<bool> &stop, std::atomic<int> &exchanges)
{
    for (int turn = 1; !stop.load(); ++turn) {
        FrameInfo *request = ComCommunication();
        if (!request)
            continue;
        QByteArray reply = Reply(*request, turn);
        DataCom(&reply);
        exchanges.fetch_add(1);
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

    std::atomic<bool> stop {false};
    std::atomic<int> exchanges {0};
    std::thread loop(RunExchangeLoop, std::cref(stop), std::ref(exchanges));
    std::vector<std::thread> hosts;
    hosts.emplace_back(Writer, 0);
    hosts.emplace_back(Writer, 1);
    hosts.emplace_back(Reader);
    hosts.emplace_back(OnceReader);
    hosts.emplace_back(Rebuilder);
    for (std::thread &t : hosts)
        t.join();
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
    for (int turn = 1; turn < 100000; ++turn) {
        FrameInfo *request = ComCommunication();
        if (!request && d.writeVarList.isEmpty() && d.onceReadVarList.isEmpty())
            break;
        if (request) {
            QByteArray reply = fxtest::Respond(*request);
            EXPECT_EQ(DataCom(&reply), 1);
        }
    }
    EXPECT_TRUE(d.writeVarList.isEmpty());
    EXPECT_TRUE(d.onceReadVarList.isEmpty());
    fxtest::ResetDriver();
}

namespace {

// Spins until every thread of a test has arrived, so that they really
// overlap instead of running one after the other as they start.
void WaitForAll(std::atomic<int> &arrived, int all)
{
    arrived.fetch_add(1);
    while (arrived.load() < all) {
    }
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

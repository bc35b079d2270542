// SPDX-License-Identifier: MIT
// Soak: the exchange loop against the in-process simulated controller for a
// million exchanges (or the count given), a tenth of the replies faulted, in
// seven kinds, while four host threads call the value, list and address
// exports. Every write the host queues is followed from its frames to its
// callback: a write reported finished must have had every frame acknowledged
// and be in the controller's memory. At the end the lists are drained without
// faults, one clean pass is read, and the image must match the controller's
// memory for every cyclic variable.
// Usage: bench_soak [exchanges]. Exit status 1 when a write was lost without
// report or the image differs.
#include "address/catalogue.h"
#include "core/driver.h"
#include "sim/controller.h"
#include "sim/memory.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kHostThreads = 4;
constexpr int kHostTag = 77;
constexpr double kFaultShare = 0.10;
constexpr int kListBackOff = 900;  // a host thread waits while the write list is this long

enum Fault { kDrop, kCorrupt, kNak, kTruncate, kExtraByte, kLowerCase, kGarbage, kFaultKinds };
const char *const kFaultNames[kFaultKinds] = {"no reply",   "bad checksum", "NAK",    "truncated",
                                              "extra byte", "lower case",   "garbage"};

// The cyclic variables: every area, the host threads' write targets among them.
struct Cyclic {
    const char *area;
    int start;
    int count;
};
const Cyclic kCyclic[] = {
    {"D", 0, 32},     {"D", 1000, 100}, {"D", 1100, 100}, {"D", 1500, 200},
    {"D", 1800, 40},  {"M", 0, 100},    {"M", 100, 256},  {"M", 3000, 72},
    {"Y", 0, 64},     {"X", 0, 32},     {"SD", 0, 16},    {"R", 0, 40},
    {"R", 32700, 68}, {"TV", 0, 16},    {"CV", 0, 16},    {"S", 0, 32},
    {"T", 0, 32},     {"C", 0, 32},     {"SM", 0, 16},    {"D_bit", 16 * 1800 + 3, 40},
    {"32CV", 0, 2},   {"32CV", 1, 2},   {"32CV", 4, 2},   {"32CV", 5, 2},
    {"32CV", 8, 2},   {"32CV", 9, 2},   {"32CV", 12, 2},  {"32CV", 13, 2},
};

size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

QList<ReadVarItem> CyclicItems()
{
    QList<ReadVarItem> items;
    for (const Cyclic &c : kCyclic) {
        ReadVarItem item {};
        item.area = QString::fromLatin1(c.area);
        item.start = c.start;
        item.count = c.count;
        items.append(item);
    }
    return items;
}

// What became of the frames of one queued write record.
enum class Fate { Acknowledged, GivenUp };

struct Tally {
    uint64_t exchanges = 0;
    uint64_t faults[kFaultKinds] = {};
    uint64_t retries = 0;
    uint64_t giveUps = 0;
    uint64_t writesConfirmed = 0;
    uint64_t writesGivenUpReported = 0;
    uint64_t writesAcknowledgedInGivenUp = 0;  // records of a variable reported given up
    uint64_t writesLost = 0;
    uint64_t onceCallbacks = 0;
    uint64_t hostCalls = 0;
};

struct Callback {
    int tag, code, id, status;
};
std::vector<Callback> pending;  // made on the exchange thread only
void OnCallback(int tag, int code, int id, int status)
{
    pending.push_back({tag, code, id, status});
}

// The write a host thread queued with AddListWriteVar, by its hostId.
struct WriteRecord {
    std::string area;
    int start;
    QByteArray data;
};

class Soak {
public:
    explicit Soak(uint64_t target) : target_(target), controller_(memory_) { }
    int Run();

private:
    void HostThread(int k);
    QByteArray Reply(const QByteArray &request);
    void Exchange(bool faults);
    void Settle();
    void CheckValue(const WriteRecord &w);
    bool ImageMatches();

    uint64_t target_;
    fxsim::Memory memory_;
    fxsim::Controller controller_;
    ComInfo info_ {};
    Tally tally_;
    std::mt19937 random_ {20261224};
    std::atomic<bool> stop_ {false};
    std::mutex writesMutex_;
    std::map<int, WriteRecord> writes_;  // queued, not yet reported
    std::map<std::pair<int, int>, std::vector<Fate>>
        fates_;  // per host variable, since its last callback
    std::atomic<uint64_t> hostCalls_ {0};
    std::atomic<uint64_t> refused_ {0};
};

void Soak::HostThread(int k)
{
    std::mt19937 r(k + 1);
    QList<ReadVarItem> items = CyclicItems();
    int next = 0;
    for (uint64_t i = 0; !stop_.load(); ++i) {
        QByteArray values;
        const Cyclic &c = kCyclic[i % (sizeof kCyclic / sizeof *kCyclic)];
        GetRegisterData(QString::fromLatin1(c.area), c.start, 0, values, c.count);
        // SetRegisterData: host variable 0/0, in this thread's own registers.
        const QByteArray word(4, static_cast<char>(r()));
        SetRegisterData(QStringLiteral("D"), 1000 + 50 * k + int(i % 48), 0, word, 2);
        // AddListWriteVar: one record each, an identity of its own.
        if (i % 2 == 0) {
            VarInfo w {};
            w.hostCode = int(i % 12);
            w.hostId = 1000000 * (k + 1) + next++;
            w.opKind = 1;
            w.count = 1;
            switch (i % 8) {
            case 0:
                w.area = QStringLiteral("M");
                w.start = 100 + 64 * k + int(r() % 64);
                w.data = QByteArray(1, char(r() % 2));
                break;
            case 2:
                w.area = QStringLiteral("Y");
                w.start = 16 * k + int(r() % 16);
                w.data = QByteArray(1, char(r() % 2));
                break;
            case 4:
                w.area = QStringLiteral("32CV");
                w.start = 4 * k + int(r() % 2);
                w.count = 2;
                w.data = QByteArray(4, char(r()));
                break;
            default:
                w.area = i % 8 == 6 ? QStringLiteral("D_bit") : QStringLiteral("D");
                w.start = i % 8 == 6 ? 16 * (1800 + 10 * k + int(r() % 10)) + int(r() % 16)
                                     : 1500 + 50 * k + int(r() % 50);
                w.data = i % 8 == 6 ? QByteArray(1, char(r() % 2)) : QByteArray(2, char(r()));
                break;
            }
            {
                std::lock_guard<std::mutex> lock(writesMutex_);
                writes_[w.hostId] = {w.area.toStdString(), w.start, w.data};
            }
            const int queued = AddListWriteVar(&w, 0);
            if (queued >= FX3U_LIST_LIMIT) {
                // Perhaps refused: the host is told by the size, so it is no loss.
                std::lock_guard<std::mutex> lock(writesMutex_);
                writes_.erase(w.hostId);
                ++refused_;
            }
            if (queued >= kListBackOff)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (i % 16 == 5) {
            VarInfo v {};
            v.area = QStringLiteral("D");
            v.start = 1500 + 50 * k;
            v.count = 20;
            v.hostCode = 1;
            v.hostId = -(1000000 * (k + 1) + int(i));
            AddListOnceReadVar(&v);
        }
        if (i % 500 == 250)
            ReCreatReadVarList(items);
        // The configuration editor's calls, which touch no driver state.
        int value = 0;
        CheckAddrCorrect(QStringLiteral("D"), QString::number(i % 9000), &value, 1, 1, 1);
        AddrStringToInt(QStringLiteral("X"), QString::number(i % 400, 8));
        QList<QString> texts;
        QVector<int> numbers;
        AddrMutilCopy(QStringLiteral("M"), int(i % 8000), 4, 3, texts, numbers, 1);
        hostCalls_ += 9;
        std::this_thread::yield();
    }
}

QByteArray Soak::Reply(const QByteArray &request)
{
    const std::string frame(request.constData(), request.size());
    std::uniform_real_distribution<double> share(0, 1);
    if (share(random_) >= kFaultShare)
        return QByteArray::fromStdString(controller_.Answer(frame));
    const Fault f = static_cast<Fault>(random_() % kFaultKinds);
    ++tally_.faults[f];
    // A NAK is the controller refusing the request: nothing is done. Every
    // other fault is the line's, on the way back: the request was carried out.
    if (f == kNak)
        return QByteArray(1, 0x15);
    QByteArray good = QByteArray::fromStdString(controller_.Answer(frame));
    switch (f) {
    case kDrop:
        return QByteArray();
    case kCorrupt:
        good[good.size() - 1] = good.at(good.size() - 1) == '0' ? '1' : '0';
        return good;
    case kTruncate:
        return good.left(good.size() / 2);
    case kExtraByte:
        return good + 'x';
    case kLowerCase:
        return good.size() > 1 ? good.toLower() + (good.toLower() == good ? "?" : "") : "\x07";
    default: {
        QByteArray g(good.size(), '\0');
        for (char &c : g)
            c = static_cast<char>(random_());
        if (g == good)
            g[0] = '\x01';
        return g;
    }
    }
}

// A write the driver reports finished: its value is in the controller now
// (its own acknowledge was the last exchange, so nothing came after it).
void Soak::CheckValue(const WriteRecord &w)
{
    bool ok = true;
    if (w.area == "D" || w.area == "32CV") {
        const int size = w.area == "D" ? 2 : 4;
        const std::optional<uint32_t> v = memory_.Get(w.area, w.start);
        uint32_t expected = 0;
        for (int i = size - 1; i >= 0; --i)
            expected = expected << 8 | uint8_t(w.data.at(i));
        ok = v && *v == expected;
    } else {
        const std::optional<uint32_t> v = memory_.Get(w.area, w.start);
        ok = v && *v == (w.data.at(0) == 1 ? 1u : 0u);
    }
    if (!ok)
        ++tally_.writesLost;
}

// Callbacks against what the exchange loop saw happen to each record.
void Soak::Settle()
{
    std::vector<Callback> calls;
    calls.swap(pending);
    for (const Callback &c : calls) {
        if (c.tag != kHostTag)
            ++tally_.writesLost;
        if (c.id < 0 && c.id != -1) {
            ++tally_.onceCallbacks;
            continue;
        }
        std::vector<Fate> fates;
        const auto run = fates_.find({c.code, c.id});
        if (run != fates_.end()) {
            fates.swap(run->second);
            fates_.erase(run);
        }
        bool anyGivenUp = false;
        for (Fate f : fates) {
            anyGivenUp = anyGivenUp || f == Fate::GivenUp;
            if (c.status == 2 && f == Fate::Acknowledged)
                ++tally_.writesAcknowledgedInGivenUp;
        }
        if (c.status == 2) {
            tally_.writesGivenUpReported += fates.size();
        } else {
            tally_.writesConfirmed += fates.size();
            if (anyGivenUp || fates.empty())
                ++tally_.writesLost;  // reported finished though a record was given up
        }
        if (c.code == 0 && c.id == 0)
            continue;
        WriteRecord w;
        {
            std::lock_guard<std::mutex> lock(writesMutex_);
            auto it = writes_.find(c.id);
            if (it == writes_.end()) {
                ++tally_.writesLost;  // a callback for nothing queued, or a second one
                continue;
            }
            w = it->second;
            writes_.erase(it);
        }
        if (c.status == 1)
            CheckValue(w);
    }
}

void Soak::Exchange(bool faults)
{
    FrameInfo *frame = ComCommunication();
    Settle();
    if (!frame)
        return;
    const VarInfo item = frame->item;
    const bool writeFrame = frame->request.size() > 2
                            && (frame->request.at(2) == '1' || frame->request.at(2) == '7'
                                || frame->request.at(2) == '8');
    const bool fromWriteList = item.opKind == 1 || item.opKind == 2;
    QByteArray reply = faults ? Reply(frame->request)
                              : QByteArray::fromStdString(controller_.Answer(
                                  std::string(frame->request.constData(), frame->request.size())));
    const int result = DataCom(&reply);
    ++tally_.exchanges;
    if (result == 0)
        ++tally_.retries;
    if (result >= 11)
        ++tally_.giveUps;
    // The record's fate is known once its write frame is acknowledged or any
    // of its frames is given up; its callback comes with or after it.
    if (fromWriteList && result >= 11)
        fates_[{item.hostCode, item.hostId}].push_back(Fate::GivenUp);
    else if (fromWriteList && writeFrame && result == 1)
        fates_[{item.hostCode, item.hostId}].push_back(Fate::Acknowledged);
    Settle();
}

bool Soak::ImageMatches()
{
    bool same = true;
    for (const Cyclic &c : kCyclic) {
        const QString area = QString::fromLatin1(c.area);
        const fx::AreaInfo *info = fx::FindArea(area);
        const bool bits = info->bitDevice || info->area == fx::Area::D_bit;
        const int size = bits ? 1 : (info->area == fx::Area::C32 ? 4 : 2);
        const int elements = info->area == fx::Area::C32 ? c.count / 2 : c.count;
        QByteArray values;
        GetRegisterData(area, c.start, 0, values, c.count);
        for (int k = 0; k < elements; ++k) {
            const std::optional<uint32_t> held = memory_.Get(c.area, c.start + k);
            if (!held)
                continue;  // M3072 and above: the map does not reach it
            uint32_t image = 0;
            for (int b = size - 1; b >= 0; --b)
                image = image << 8 | uint8_t(values.at(k * size + b));
            if (image != *held) {
                std::printf("image differs: %s %d holds %u, the controller %u\n", c.area,
                            c.start + k, image, *held);
                same = false;
            }
        }
    }
    return same;
}

int Soak::Run()
{
    info_.blockSize = 32;
    info_.retryLimit = 2;
    info_.runMode = 2;
    info_.hostTag = kHostTag;
    SetComInfo(&info_);
    RegistCallBackFuncIntf(OnCallback, 0);
    QList<ReadVarItem> items = CyclicItems();
    ReCreatReadVarList(items);
    // One clean pass first, so that the start is the steady state.
    for (int turn = 0; turn < 2 * int(sizeof kCyclic / sizeof *kCyclic); ++turn)
        Exchange(false);
    const size_t heapAtStart = HeapInUse();
    tally_.exchanges = 0;

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> hosts;
    for (int k = 0; k < kHostThreads; ++k)
        hosts.emplace_back(&Soak::HostThread, this, k);
    while (tally_.exchanges < target_)
        Exchange(true);
    const uint64_t faulted = tally_.exchanges;
    stop_ = true;
    for (std::thread &t : hosts)
        t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Drain without faults, then one clean pass over the read list.
    uint64_t drain = 0;
    const auto queued = [] {
        return fx::Driver().writeVarList.size() + fx::Driver().onceReadVarList.size();
    };
    while (queued() > 0 && drain < 1000000) {
        Exchange(false);
        ++drain;
    }
    info_.cycleDone = 0;
    for (int turn = 0; turn < 4 * int(sizeof kCyclic / sizeof *kCyclic) + 8; ++turn)
        Exchange(false);
    Settle();
    uint64_t unreported = 0;
    {
        std::lock_guard<std::mutex> lock(writesMutex_);
        unreported = writes_.size();
    }
    tally_.writesLost += unreported;
    const bool imageOk = ImageMatches();
    const size_t heapAtEnd = HeapInUse();

    uint64_t faults = 0;
    for (uint64_t f : tally_.faults)
        faults += f;
    std::printf("exchanges              %llu in %.1f s (%.0f/s), then %llu without faults\n",
                (unsigned long long)faulted, seconds, faulted / seconds,
                (unsigned long long)(tally_.exchanges - faulted));
    std::printf("faults                 %llu (%.1f %%)\n", (unsigned long long)faults,
                100.0 * faults / faulted);
    for (int f = 0; f < kFaultKinds; ++f)
        std::printf("  %-20s %llu\n", kFaultNames[f], (unsigned long long)tally_.faults[f]);
    std::printf("retries                %llu\n", (unsigned long long)tally_.retries);
    std::printf("give-ups               %llu\n", (unsigned long long)tally_.giveUps);
    std::printf("host calls             %llu on %d threads\n",
                (unsigned long long)hostCalls_.load(), kHostThreads);
    std::printf("writes confirmed       %llu\n", (unsigned long long)tally_.writesConfirmed);
    std::printf("writes given up        %llu (reported; %llu of their records were acknowledged)\n",
                (unsigned long long)tally_.writesGivenUpReported,
                (unsigned long long)tally_.writesAcknowledgedInGivenUp);
    std::printf("writes lost unreported %llu\n", (unsigned long long)tally_.writesLost);
    std::printf("writes refused         %llu (write list full, told by its size)\n",
                (unsigned long long)refused_.load());
    std::printf("one-shot callbacks     %llu\n", (unsigned long long)tally_.onceCallbacks);
    std::printf("image vs controller    %s for every cyclic variable\n",
                imageOk ? "equal" : "DIFFERENT");
    std::printf("heap in use            %zu bytes at start, %zu at end\n", heapAtStart, heapAtEnd);
    return tally_.writesLost == 0 && imageOk ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const uint64_t target = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    Soak soak(target);
    return soak.Run();
}

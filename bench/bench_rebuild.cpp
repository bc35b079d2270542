// SPDX-License-Identifier: MIT
// ReCreatReadVarList over many variables: a panel rebuilds its cyclic list at
// every screen change, so the cost must grow as n log n, not n squared.
// BM_ReCreatReadVarList_RealisticMix is the figure to watch: a tag set of
// every area, with screens of neighbouring addresses, scattered variables,
// duplicates, long variables that are cut, and 32-bit counters. The others
// vary one thing: random or sorted starts, many of them equal (which a
// stable sort must keep in order), and the quadratic exchange sort alone for
// comparison.
#include "alloc_count.h"
#include "fx3u_driver.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

ComInfo &Settings()
{
    static ComInfo info = [] {
        ComInfo i {};
        i.blockSize = 32;
        i.defaultStation = 1;
        return i;
    }();
    return info;
}

ReadVarItem Item(const QString &area, int start, int count, int n)
{
    ReadVarItem item {};
    item.area = area;
    item.addrText = QString::number(n);
    item.start = start;
    item.count = count;
    return item;
}

// Every area with the number of its addresses (D_bit: register x 16 + bit).
struct AreaRange {
    const char *name;
    int size;
};
const AreaRange kMixAreas[] = {
    {"X", 256},   {"Y", 256},  {"M", 8000}, {"SM", 256},       {"S", 1000},
    {"T", 256},   {"C", 256},  {"D", 8000}, {"D_bit", 128000}, {"SD", 256},
    {"R", 32768}, {"TV", 256}, {"CV", 200}, {"32CV", 56},
};

// A panel's tag set of n variables: per 100, 50 on screens of 10
// neighbours, 25 scattered, 15 duplicates of earlier ones, 5 long variables
// of several requests, 5 32-bit counters of one to four counters.
QList<ReadVarItem> RealisticMix(int n)
{
    std::mt19937 random(20261223);
    std::vector<QString> names;
    for (const AreaRange &a : kMixAreas)
        names.push_back(QString::fromLatin1(a.name));
    auto pick = [&](int size) { return static_cast<int>(random() % static_cast<unsigned>(size)); };
    QList<ReadVarItem> items;
    items.reserve(n);
    while (items.size() < n) {
        const int kind = pick(100);
        const int a = pick(14);
        const AreaRange &range = kMixAreas[a];
        if (kind < 50) {
            const int base = pick(range.size);
            for (int k = 0; k < 10 && items.size() < n; ++k)
                items.append(Item(names[a], (base + 2 * k) % range.size, 1, items.size()));
        } else if (kind < 75) {
            items.append(Item(names[a], pick(range.size), 1 + pick(2), items.size()));
        } else if (kind < 90 && !items.isEmpty()) {
            items.append(items.at(pick(items.size())));
        } else if (kind < 95) {
            items.append(Item(names[a], pick(range.size), 40 + pick(200), items.size()));
        } else {
            items.append(Item(names[13], pick(56), 2 + 2 * pick(4), items.size()));
        }
    }
    return items;
}

void RunRebuild(benchmark::State &state, QList<ReadVarItem> &items)
{
    SetComInfo(&Settings());
    const uint64_t before = fxbench::HeapAllocations();
    int blocks = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(blocks = ReCreatReadVarList(items));
    fxbench::ReportAllocations(state, before);
    state.counters["blocks"] = blocks;
    state.SetComplexityN(state.range(0));
    QList<ReadVarItem> none;
    ReCreatReadVarList(none);
}

void BM_ReCreatReadVarList_RealisticMix(benchmark::State &state)
{
    QList<ReadVarItem> items = RealisticMix(static_cast<int>(state.range(0)));
    RunRebuild(state, items);
}

const char *const kAreas[] = {"D", "D_bit", "M", "R"};

// n variables of one element in D, D_bit, M and R, spread so that some
// merge and most open blocks of their own.
QList<ReadVarItem> Spread(int n, bool sorted)
{
    std::mt19937 random(12345);
    QList<ReadVarItem> items;
    items.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString area = QString::fromLatin1(kAreas[i % 4]);
        const int spot = sorted ? i : static_cast<int>(random() % static_cast<unsigned>(n));
        const int start = area == QLatin1String("D_bit") ? spot * 16 * 3 : spot * 3;
        items.append(Item(area, start, 1, i));
    }
    return items;
}

void BM_ReCreatReadVarList_RandomStarts(benchmark::State &state)
{
    QList<ReadVarItem> items = Spread(static_cast<int>(state.range(0)), false);
    RunRebuild(state, items);
}
void BM_ReCreatReadVarList_SortedStarts(benchmark::State &state)
{
    QList<ReadVarItem> items = Spread(static_cast<int>(state.range(0)), true);
    RunRebuild(state, items);
}

// For comparison: the quadratic exchange sort alone, on the same records.
void BM_ExchangeSortOnly(benchmark::State &state)
{
    const QList<ReadVarItem> items = Spread(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        QVector<VarInfo> group;
        group.reserve(items.size());
        for (const ReadVarItem &item : items) {
            VarInfo v {};
            v.area = item.area;
            v.start = item.start;
            group.append(v);
        }
        const int n = group.size();
        for (int j = 1; j < n; ++j)
            for (int i = n - 1; i >= j; --i)
                if (group[i].start < group[i - 1].start)
                    std::swap(group[i], group[i - 1]);
        benchmark::DoNotOptimize(group.data());
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_ReCreatReadVarList_RealisticMix)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReCreatReadVarList_RandomStarts)
    ->RangeMultiplier(2)
    ->Range(625, 20000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_ReCreatReadVarList_SortedStarts)
    ->RangeMultiplier(2)
    ->Range(625, 20000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_ExchangeSortOnly)
    ->RangeMultiplier(2)
    ->Range(625, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

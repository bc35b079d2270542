// ReCreatReadVarList over many variables: a panel rebuilds its cyclic list at
// every screen change, so the cost must grow as n log n, not n squared.
// Starts are random (the sort does real work) or already sorted; many
// variables share a start, which a stable sort must keep in order.
#include "core/driver.h"

#include <benchmark/benchmark.h>

#include <random>
#include <utility>

namespace {

const char *const kAreas[] = {"D", "D_bit", "M", "R"};

QList<ReadVarItem> Items(int n, bool sorted)
{
    std::mt19937 random(12345);
    QList<ReadVarItem> items;
    items.reserve(n);
    for (int i = 0; i < n; ++i) {
        ReadVarItem item {};
        item.area = QString::fromLatin1(kAreas[i % 4]);
        item.addrText = QString::number(i);
        // Spread so that some variables merge and most open blocks of their own.
        const int spot = sorted ? i : static_cast<int>(random() % static_cast<unsigned>(n));
        item.start = item.area == QLatin1String("D_bit") ? spot * 16 * 3 : spot * 3;
        item.count = 1;
        items.append(item);
    }
    return items;
}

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

void Rebuild(benchmark::State &state, bool sorted)
{
    SetComInfo(&Settings());
    QList<ReadVarItem> items = Items(static_cast<int>(state.range(0)), sorted);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReCreatReadVarList(items));
    state.SetComplexityN(state.range(0));
    QList<ReadVarItem> none;
    ReCreatReadVarList(none);
}

void BM_RebuildRandomStarts(benchmark::State &state)
{
    Rebuild(state, false);
}
void BM_RebuildSortedStarts(benchmark::State &state)
{
    Rebuild(state, true);
}

// For comparison: the quadratic exchange sort alone, on the same records.
void BM_ExchangeSortOnly(benchmark::State &state)
{
    const QList<ReadVarItem> items = Items(static_cast<int>(state.range(0)), false);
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

BENCHMARK(BM_RebuildRandomStarts)
    ->RangeMultiplier(2)
    ->Range(625, 20000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_RebuildSortedStarts)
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

BENCHMARK_MAIN();

// SPDX-License-Identifier: MIT
// One exchange of the loop the host runs all the time, through the exports:
// ComCommunication gives the request, DataCom checks the reply and decodes it
// into the image. Each benchmark says in its name what one iteration does.
// The heap allocations of the timed loop are counted and reported per
// iteration (heap_allocs); the machine's core count is printed with the
// context.
#include "alloc_count.h"
#include "fx3u_driver.h"

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

namespace {

ComInfo &Settings()
{
    static ComInfo info = [] {
        ComInfo i {};
        i.blockSize = 32;
        i.retryLimit = 2;
        i.runMode = 2;
        return i;
    }();
    return info;
}

// A good data reply to a read of `bytes` bytes, framed as the controller does.
QByteArray DataReply(int bytes)
{
    QByteArray r;
    r.append('\x02');
    for (int i = 0; i < bytes; ++i)
        r.append(QByteArray::number(0x10 + i % 0xE0, 16).toUpper());
    r.append('\x03');
    unsigned sum = 0;
    for (int i = 1; i < r.size(); ++i)
        sum += static_cast<unsigned char>(r[i]);
    r.append(QByteArray::number((sum & 0xFF) | 0x100, 16).toUpper().mid(1));
    return r;
}

// A read list of one block, read again and again: the steady state of a
// panel showing one screen.
void CyclicReadExchange(benchmark::State &state, const char *area, int count, int replyBytes)
{
    SetComInfo(&Settings());
    QList<ReadVarItem> items;
    ReadVarItem item {};
    item.area = QString::fromLatin1(area);
    item.count = count;
    items.append(item);
    ReCreatReadVarList(items);
    QByteArray reply = DataReply(replyBytes);
    // One pass first, so that what is measured is the steady state.
    ComCommunication();
    DataCom(&reply);
    const uint64_t before = fxbench::HeapAllocations();
    for (auto _ : state) {
        FrameInfo *request = ComCommunication();
        benchmark::DoNotOptimize(request);
        if (DataCom(&reply) != 1)
            state.SkipWithError("reply not taken");
    }
    fxbench::ReportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
    QList<ReadVarItem> none;
    ReCreatReadVarList(none);
}

void BM_CyclicReadExchange_D32Words(benchmark::State &state)
{
    CyclicReadExchange(state, "D", 32, 64);
}
void BM_CyclicReadExchange_M32Bits(benchmark::State &state)
{
    CyclicReadExchange(state, "M", 32, 4);
}
void BM_CyclicReadExchange_M256Bits(benchmark::State &state)
{
    CyclicReadExchange(state, "M", 256, 32);
}

// SetRegisterData queues the write record, ComCommunication builds its
// frame, DataCom takes the acknowledge: a host write of `words` words to D100.
void WriteExchange(benchmark::State &state, int words)
{
    SetComInfo(&Settings());
    QList<ReadVarItem> none;
    ReCreatReadVarList(none);
    const QByteArray values(2 * words, '\x5A');
    QByteArray ack(1, '\x06');
    const QString area = QStringLiteral("D");
    const uint64_t before = fxbench::HeapAllocations();
    for (auto _ : state) {
        SetRegisterData(area, 100, 0, values, words);
        // After five writes in a row a turn with an empty read list ends the pass.
        FrameInfo *request = ComCommunication();
        if (!request)
            request = ComCommunication();
        benchmark::DoNotOptimize(request);
        if (DataCom(&ack) != 1)
            state.SkipWithError("ack not taken");
    }
    fxbench::ReportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}

void BM_SetRegisterDataAndWriteExchange_D1Word(benchmark::State &state)
{
    WriteExchange(state, 1);
}
void BM_SetRegisterDataAndWriteExchange_D32Words(benchmark::State &state)
{
    WriteExchange(state, 32);
}

BENCHMARK(BM_CyclicReadExchange_D32Words);
BENCHMARK(BM_CyclicReadExchange_M32Bits);
BENCHMARK(BM_CyclicReadExchange_M256Bits);
BENCHMARK(BM_SetRegisterDataAndWriteExchange_D1Word);
BENCHMARK(BM_SetRegisterDataAndWriteExchange_D32Words);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
    benchmark::AddCustomContext("heap allocations", fxbench::CountsHeapAllocations()
                                                        ? "counted (malloc, calloc, realloc)"
                                                        : "not counted in a sanitizer build");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// One exchange of the loop the host runs all the time: ComCommunication
// builds (or returns) the request, DataCom checks and decodes the reply into
// the image. Measured for a 32-word D block, a 32-byte M block and a word
// write, the three shapes a panel sends most.
#include "core/driver.h"

#include <benchmark/benchmark.h>

namespace {

ComInfo &Settings()
{
    static ComInfo info = [] {
        ComInfo i{};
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

void CyclicRead(benchmark::State &state, const char *area, int count, int replyBytes)
{
    SetComInfo(&Settings());
    QList<ReadVarItem> items;
    ReadVarItem item{};
    item.area = QString::fromLatin1(area);
    item.count = count;
    items.append(item);
    ReCreatReadVarList(items);
    QByteArray reply = DataReply(replyBytes);
    for (auto _ : state) {
        FrameInfo *request = ComCommunication();
        benchmark::DoNotOptimize(request);
        if (DataCom(&reply) != 1)
            state.SkipWithError("reply not taken");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadWords(benchmark::State &state) { CyclicRead(state, "D", 32, 64); }
void BM_ReadBits(benchmark::State &state) { CyclicRead(state, "M", 256, 32); }

void BM_WriteWords(benchmark::State &state)
{
    SetComInfo(&Settings());
    QList<ReadVarItem> none;
    ReCreatReadVarList(none);
    const QByteArray values(64, '\x5A');
    QByteArray ack(1, '\x06');
    for (auto _ : state) {
        SetRegisterData(QStringLiteral("D"), 100, 0, values, 32);
        // After five writes in a row a turn with an empty read list ends the pass.
        FrameInfo *request = ComCommunication();
        if (!request)
            request = ComCommunication();
        benchmark::DoNotOptimize(request);
        if (DataCom(&ack) != 1)
            state.SkipWithError("ack not taken");
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReadWords);
BENCHMARK(BM_ReadBits);
BENCHMARK(BM_WriteWords);

}  // namespace

BENCHMARK_MAIN();

// The add functions of the three variable lists.
#include "core/driver.h"
#include "vars/blocks.h"

#include <QMutexLocker>

using fx::Area;
using fx::Driver;

namespace {

constexpr int kListLimit = 1024;

bool SameBlock(const VarInfo &a, const VarInfo &b)
{
    return a.hostCode == b.hostCode && a.hostId == b.hostId && a.station == b.station
           && a.area == b.area && a.start == b.start && a.count == b.count;
}

// The read blocks of one host variable, in the read-block units of its area.
// Bit runs and D_bit runs always get one extra byte or word.
QVector<fx::Piece> OnceReadBlocks(const VarInfo &var, int per)
{
    const int s = var.start;
    const int n = var.count;
    const Area area = fx::AreaFromName(var.area);
    if (fx::IsBitArea(area))
        return fx::CutBlocks(s & ~7, (n + s % 8) / 8 + 1, per, per * 8);
    if (area == Area::D_bit)
        return fx::CutBlocks(s / 16, (n + s % 16) / 16 + 1, per, per);
    if (area == Area::C32)
        return fx::Cut32BitCounterReads(s, n, per);
    return fx::CutBlocks(s, n, per, per);
}

}  // namespace

extern "C" {

int AddListReadVar(const VarInfo *var)
{
    Mitsubishi_FX3U_FX3G &d = Driver();
    QMutexLocker lock(&d.listMutex);
    d.readVarList.append(*var);
    return d.readVarList.size();
}

int AddListWriteVar(const VarInfo *var, int)
{
    Mitsubishi_FX3U_FX3G &d = Driver();
    QMutexLocker lock(&d.listMutex);
    if (d.writeVarList.size() < kListLimit)
        d.writeVarList.append(*var);
    return d.writeVarList.size();
}

int AddListOnceReadVar(VarInfo *var)
{
    Mitsubishi_FX3U_FX3G &d = Driver();
    const int per = d.comInfo->blockSize;
    if (var->start < 0 || per < 1)
        return 0;
    var->reserved12 = 0;
    var->reserved13 = 0;
    if (d.comInfo->stationPerVar == 0)
        var->station = d.comInfo->defaultStation;

    const QVector<fx::Piece> blocks = OnceReadBlocks(*var, per);
    QMutexLocker lock(&d.listMutex);
    for (const fx::Piece &b : blocks) {
        // The caller's record is the working copy: it keeps the last block.
        var->start = b.start;
        var->count = b.count;
        const bool queued
            = d.onceReadVarList.any(0, [&](const VarInfo &e) { return SameBlock(e, *var); });
        if (!queued && d.onceReadVarList.size() < kListLimit)
            d.onceReadVarList.append(*var);
    }
    return d.onceReadVarList.size();
}

}  // extern "C"

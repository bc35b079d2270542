// The add functions of the three variable lists.
#include "core/boundary.h"
#include "core/driver.h"
#include "protocol/devicemap.h"
#include "vars/blocks.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdint>

using fx::Area;
using fx::Driver;
using fx::RecordList;

namespace {

constexpr int kListLimit = FX3U_LIST_LIMIT;

bool SameBlock(const VarInfo &a, const VarInfo &b)
{
    return a.hostCode == b.hostCode && a.hostId == b.hostId && a.station == b.station
           && a.area == b.area && a.start == b.start && a.count == b.count;
}

// Calls fn for each read block of one host variable, in the read-block units
// of its area. Bit runs and D_bit runs always get one extra byte or word.
// Only what the image holds of the area is read; fn may stop the blocks
// (detail::Visit), as when the list is full.
template <typename Fn>
void ForEachOnceReadBlock(fx::LocalImage &image, const VarInfo &var, int per, Fn &&fn)
{
    int64_t s = var.start;
    int64_t n = var.count;
    const Area area = fx::AreaFromName(var.area);
    if (area != Area::None && area != Area::C32
        && !fx::ClipToRange(s, n, fx::ImageElements(fx::TargetOf(image, area))))
        return;
    if (fx::IsBitArea(area))
        fx::ForEachBlock(s & ~7, (n + s % 8) / 8 + 1, per, int64_t(per) * 8, fn);
    else if (area == Area::D_bit)
        fx::ForEachBlock(s / 16, (n + s % 16) / 16 + 1, per, per, fn);
    else if (area == Area::C32)
        for (const fx::Piece &p : fx::Cut32BitCounterReads(var.start, var.count, per)) {
            if (!fx::detail::Visit(fn, p))
                return;
        }
    else
        fx::ForEachBlock(s, n, per, per, fn);
}

}  // namespace

extern "C" {

int AddListReadVar(const VarInfo *var)
{
    return fx::Guarded<int>(0, [&]() -> int {
        Mitsubishi_FX3U_FX3G &d = Driver();
        QMutexLocker lock(&d.listMutex);
        d.readVarList.append(*var);
        return d.readVarList.size();
    });
}

int AddListWriteVar(const VarInfo *var, int)
{
    return fx::Guarded<int>(0, [&]() -> int {
        Mitsubishi_FX3U_FX3G &d = Driver();
        QMutexLocker lock(&d.listMutex);
        if (d.writeVarList.size() < kListLimit)
            d.writeVarList.append(*var);
        return d.writeVarList.size();
    });
}

int AddListOnceReadVar(VarInfo *var)
{
    return fx::Guarded<int>(0, [&]() -> int {
        Mitsubishi_FX3U_FX3G &d = Driver();
        if (!d.comInfo || var->start < 0 || d.comInfo->blockSize < 1)
            return 0;
        // Never more in one block than one read request's byte count can say.
        const int per = std::min(d.comInfo->blockSize,
                                 fx::ReadCountLimit(fx::AreaFromName(var->area)));
        var->reserved12 = 0;
        var->reserved13 = 0;
        if (d.comInfo->stationPerVar == 0)
            var->station = d.comInfo->defaultStation;

        QMutexLocker lock(&d.listMutex);
        RecordList<VarInfo> &list = d.onceReadVarList;
        ForEachOnceReadBlock(d.image, *var, per, [&](const fx::Piece &b) {
            if (list.size() >= kListLimit)
                return false;
            // The caller's record is the working copy: it keeps the last block.
            var->start = b.start;
            var->count = b.count;
            if (!list.any(0, [&](const VarInfo &e) { return SameBlock(e, *var); }))
                list.append(*var);
            return true;
        });
        return d.onceReadVarList.size();
    });
}

}  // extern "C"

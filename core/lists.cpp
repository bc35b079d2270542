// SPDX-License-Identifier: MIT
// The add functions of the three variable lists. Each record's area is
// resolved here, once, as it enters its list.
#include "core/boundary.h"
#include "core/driver.h"
#include "core/writes.h"
#include "protocol/devicemap.h"
#include "vars/oncereads.h"

#include <QMutexLocker>
#include <algorithm>
#include <utility>

using fx::Area;
using fx::Driver;

namespace {

constexpr int kListLimit = FX3U_LIST_LIMIT;

}  // namespace

namespace fx {

bool AppendWriteRecord(Mitsubishi_FX3U_FX3G &d, VarInfo &&record, Area area, int &size)
{
    const bool room = d.writeVarList.size() < kListLimit;
    if (room)
        d.writeVarList.append(std::move(record), area);
    size = d.writeVarList.size();
    return room;
}

bool AddWriteRecord(Mitsubishi_FX3U_FX3G &d, VarInfo &&record, Area area, int &size)
{
    QMutexLocker lock(&d.listMutex);
    return AppendWriteRecord(d, std::move(record), area, size);
}

}  // namespace fx

extern "C" {

int AddListReadVar(const VarInfo *var)
{
    return fx::Guarded<int>(0, [&]() -> int {
        Mitsubishi_FX3U_FX3G &d = Driver();
        const Area area = fx::AreaFromName(var->area);
        QMutexLocker lock(&d.listMutex);
        d.readVarList.append(*var, area);
        return d.readVarList.size();
    });
}

int AddListWriteVar(const VarInfo *var, int)
{
    return fx::Guarded<int>(0, [&]() -> int {
        int size = 0;
        fx::AddWriteRecord(Driver(), VarInfo(*var), fx::AreaFromName(var->area), size);
        return size;
    });
}

int AddListOnceReadVar(VarInfo *var)
{
    return fx::Guarded<int>(0, [&]() -> int {
        Mitsubishi_FX3U_FX3G &d = Driver();
        if (!d.comInfo || var->start < 0 || d.comInfo->blockSize < 1)
            return 0;
        const Area area = fx::AreaFromName(var->area);
        // Never more in one block than one read request's byte count can say.
        const int per = std::min(d.comInfo->blockSize, fx::ReadCountLimit(area));
        var->reserved12 = 0;
        var->reserved13 = 0;
        if (d.comInfo->stationPerVar == 0)
            var->station = d.comInfo->defaultStation;

        QMutexLocker lock(&d.listMutex);
        fx::VarList &list = d.onceReadVarList;
        fx::ForEachOnceReadBlock(*var, area, per, [&](const fx::Piece &b) {
            if (list.size() >= kListLimit)
                return false;
            // The caller's record is the working copy: it keeps the last block.
            var->start = b.start;
            var->count = b.count;
            if (!list.any(0, [&](const VarInfo &e) { return fx::SameBlock(e, *var); }))
                list.append(*var, area);
            return true;
        });
        return list.size();
    });
}

}  // extern "C"

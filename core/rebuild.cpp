// SPDX-License-Identifier: MIT
// ReCreatReadVarList: the host's cyclic variables become the read list's
// blocks, each with its request frames built here, once.
#include "vars/rebuild.h"
#include "core/boundary.h"
#include "core/driver.h"
#include "protocol/devicemap.h"

#include <QMutexLocker>
#include <algorithm>

using fx::Area;
using fx::Driver;

namespace {

// The request size of an area's group: blockSize, but never more than one
// read request's byte count can say. A bit block may come out one byte
// longer than the size (a variable that starts inside a byte), so bit groups
// keep that byte in hand.
fx::GroupSizes GroupSizesFor(int blockSize)
{
    fx::GroupSizes sizes {};
    for (int g = 0; g < fx::kAreaCount; ++g) {
        const Area area = static_cast<Area>(g) == Area::D_bit ? Area::D : static_cast<Area>(g);
        const int limit = fx::ReadCountLimit(area) - (fx::IsBitArea(area) ? 1 : 0);
        sizes[static_cast<size_t>(g)] = std::min(blockSize, limit);
    }
    return sizes;
}

}  // namespace

extern "C" int ReCreatReadVarList(QList<ReadVarItem> &items)
{
    return fx::Guarded<int>(0, [&]() -> int {
        Mitsubishi_FX3U_FX3G &d = Driver();
        if (!d.comInfo)
            return 0;
        ComInfo &info = *d.comInfo;
        const int per = info.blockSize;

        QMutexLocker lock(&d.listMutex);
        d.readVarList.clear();
        if (items.isEmpty())
            return 0;
        d.successCount = 0;
        info.cycleDone = 0;
        // Without a request size nothing can be cut to fit one.
        if (per < 1)
            return 0;

        fx::PlanReadBlocks(items, GroupSizesFor(per), d.rebuildScratch);
        const std::vector<fx::BlockPlan> &blocks = d.rebuildScratch.blocks;
        d.readVarList.reserve(static_cast<int>(blocks.size()));
        for (const fx::BlockPlan &plan : blocks) {
            VarInfo block = fx::BlockRecord(info, items.at(plan.item));
            block.start = plan.start;
            block.count = plan.count;
            d.readVarList.append(block, plan.area);
        }
        return d.readVarList.size();
    });
}

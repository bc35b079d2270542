// SPDX-License-Identifier: MIT
// The read blocks of a one-shot read: one host variable cut into requests.
#ifndef FX_VARS_ONCEREADS_H
#define FX_VARS_ONCEREADS_H

#include "address/catalogue.h"
#include "fx3u_driver.h"
#include "vars/blocks.h"
#include "vars/image.h"

#include <cstdint>

namespace fx {

// The same block of the same host variable, which a one-shot list holds once.
inline bool SameBlock(const VarInfo &a, const VarInfo &b)
{
    return a.hostCode == b.hostCode && a.hostId == b.hostId && a.station == b.station
           && a.area == b.area && a.start == b.start && a.count == b.count;
}

// Calls fn(Piece) for each read block of one host variable of `area`, in the
// read-block units of its area. Bit runs and D_bit runs always get one extra
// byte or word. Only what the image holds of the area is read; fn may stop
// the blocks (detail::Visit), as when the list is full.
template <typename Fn> void ForEachOnceReadBlock(const VarInfo &var, Area area, int per, Fn &&fn)
{
    int64_t s = var.start;
    int64_t n = var.count;
    if (area != Area::None && area != Area::C32 && !ClipToRange(s, n, ImageElements(area)))
        return;
    if (IsBitArea(area))
        ForEachBlock(s & ~7, (n + s % 8) / 8 + 1, per, int64_t(per) * 8, fn);
    else if (area == Area::D_bit)
        ForEachBlock(s / 16, (n + s % 16) / 16 + 1, per, per, fn);
    else if (area == Area::C32)
        ForEach32BitCounterRead(var.start, var.count, per, fn);
    else
        ForEachBlock(s, n, per, per, fn);
}

}  // namespace fx

#endif

// SPDX-License-Identifier: MIT
// Where each area lies in the controller's byte-address spaces: the one
// table of the simulated controller's memory layout.
#ifndef FXSIM_DEVICEMAP_H
#define FXSIM_DEVICEMAP_H

#include "sim/areas.h"
#include "sim/memory.h"

#include <cstdint>

namespace fxsim {

// Elements 0 .. count - 1 of one area at consecutive byte addresses.
struct Region {
    Map map;
    uint32_t base;  // byte address of element 0
    Area area;
    int count;  // elements held; bit areas 8 per byte
};

// Bytes per element of a stored area: 0 for bit areas (8 bits per byte).
int ElementBytes(Area area);
// Elements of an area that the memory holds: as far as the maps reach it.
int StoredElements(Area area);
// Bytes the memory holds for an area.
int StoredBytes(Area area);
// Byte length of a region.
uint32_t RegionBytes(const Region &region);
// The region holding a byte address of a map, or null.
const Region *FindRegion(Map map, uint32_t address);
// Byte offset in the area's store of a byte address inside `region`.
int StoreOffset(const Region &region, uint32_t address);

}  // namespace fxsim

#endif

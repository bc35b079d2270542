// SPDX-License-Identifier: MIT
#include "sim/devicemap.h"

#include <algorithm>
#include <iterator>

namespace fxsim {
namespace {

// The E00/E10 map puts bit devices and word devices in one space; M ends at
// 0x017F because Y begins at 0x0180. SD answers at two places. The classic
// map is the layout of the older command set over the same memory.
// clang-format off
const Region kRegions[] = {
    {Map::Device, 0x0000, Area::M, 3072},
    {Map::Device, 0x0180, Area::Y, 256},
    {Map::Device, 0x01C0, Area::SM, 256},
    {Map::Device, 0x01E0, Area::C, 256},
    {Map::Device, 0x0200, Area::T, 256},
    {Map::Device, 0x0240, Area::X, 256},
    {Map::Device, 0x0280, Area::S, 1000},
    {Map::Device, 0x0A00, Area::CV, 200},
    {Map::Device, 0x0C00, Area::C32, 56},
    {Map::Device, 0x0E00, Area::SD, 256},
    {Map::Device, 0x1000, Area::TV, 256},
    {Map::Device, 0x4000, Area::D, 8000},
    {Map::Device, 0x8000, Area::SD, 256},
    {Map::Extension, 0x0000, Area::R, 32768},
    {Map::Classic, 0x0000, Area::S, 1000},
    {Map::Classic, 0x0080, Area::X, 256},
    {Map::Classic, 0x00A0, Area::Y, 256},
    {Map::Classic, 0x00C0, Area::T, 256},
    {Map::Classic, 0x0100, Area::M, 1536},
    {Map::Classic, 0x01C0, Area::C, 256},
    {Map::Classic, 0x01E0, Area::SM, 256},
    {Map::Classic, 0x0800, Area::TV, 256},
    {Map::Classic, 0x0A00, Area::CV, 200},
    {Map::Classic, 0x0C00, Area::C32, 56},
    {Map::Classic, 0x0E00, Area::SD, 256},
    {Map::Classic, 0x1000, Area::D, 8000},
};
// clang-format on

}  // namespace

int ElementBytes(Area area)
{
    if (IsBitArea(area))
        return 0;
    return area == Area::C32 ? 4 : 2;
}

int StoredElements(Area area)
{
    int reach = 0;
    for (const Region &r : kRegions) {
        if (r.area == area)
            reach = std::max(reach, r.count);
    }
    return reach;
}

int StoredBytes(Area area)
{
    const int n = StoredElements(area);
    const int size = ElementBytes(area);
    return size == 0 ? (n + 7) / 8 : n * size;
}

uint32_t RegionBytes(const Region &region)
{
    const int size = ElementBytes(region.area);
    return size == 0 ? static_cast<uint32_t>(region.count + 7) / 8
                     : static_cast<uint32_t>(region.count * size);
}

const Region *FindRegion(Map map, uint32_t address)
{
    const auto holds = [&](const Region &r) {
        return r.map == map && address >= r.base && address - r.base < RegionBytes(r);
    };
    const auto it = std::find_if(std::begin(kRegions), std::end(kRegions), holds);
    return it == std::end(kRegions) ? nullptr : it;
}

int StoreOffset(const Region &region, uint32_t address)
{
    return static_cast<int>(address - region.base);
}

}  // namespace fxsim

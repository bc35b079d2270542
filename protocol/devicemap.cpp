// SPDX-License-Identifier: MIT
#include "protocol/devicemap.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace fx {
namespace {

constexpr int kNo = kNoCommand;

// M stops at M3071: from M3072 on, M's read bytes and force numbers are those
// of Y, SM, C, T, X and S. SM and C stop at 255: their next read bytes are
// those of C and T.
// clang-format off
const DeviceMap kDeviceMap[kAreaCount] = {
    // area       read    write   force   dev  bytes  upper  base    end
    {Area::X,     0x0240, kNo,    kNo,    '0', 0,     0,     0,      0},
    {Area::Y,     0x0180, kNo,    0x0C00, '0', 0,     0,     0,      0},
    {Area::M,     0x0000, kNo,    0x0000, '0', 0,     0,     0,      3072},
    {Area::SM,    0x01C0, kNo,    0x0E00, '0', 0,     0,     0,      256},
    {Area::S,     0x0280, kNo,    0x1400, '0', 0,     0,     0,      0},
    {Area::T,     0x0200, kNo,    0x1000, '0', 0,     0,     0,      0},
    {Area::C,     0x01E0, kNo,    0x0F00, '0', 0,     0,     0,      256},
    {Area::D,     0x4000, 0x4000, kNo,    '0', 2,     0,     0,      0},
    {Area::D_bit, 0x4000, kNo,    kNo,    '0', 2,     0,     0,      0},
    {Area::SD,    0x0E00, 0x0E00, kNo,    '0', 2,     256,   0x8000, 0},
    {Area::R,     0x0000, 0x0000, kNo,    '6', 2,     0,     0,      0},
    {Area::TV,    0x1000, 0x1000, kNo,    '0', 2,     0,     0,      0},
    {Area::CV,    0x0A00, 0x0A00, kNo,    '0', 2,     0,     0,      0},
    {Area::C32,   0x0C00, 0x0C00, kNo,    '0', 4,     0,     0,      0},
};
// clang-format on

// Addresses keep their low 16 bits; the arithmetic must not overflow first.
int Address16(int base, int64_t offset)
{
    return static_cast<int>((base + offset) & 0xFFFF);
}

}  // namespace

const DeviceMap *FindDeviceMap(Area area)
{
    const int i = static_cast<int>(area);
    return i >= 0 && i < kAreaCount ? &kDeviceMap[i] : nullptr;
}

int ReadCountLimit(const DeviceMap &map)
{
    if (map.elementBytes == 0)
        return kMaxRequestBytes;
    const int elements = kMaxRequestBytes / map.elementBytes;
    return map.elementBytes == 4 ? elements + 1 : elements;
}

int ReadCountLimit(Area area)
{
    const DeviceMap *map = FindDeviceMap(area);
    return map ? ReadCountLimit(*map) : INT_MAX;
}

int WritableElements(const DeviceMap &map)
{
    const int size = FindArea(map.area)->size;
    return map.mapEnd > 0 ? std::min(size, map.mapEnd) : size;
}

int ReadableBytes(const DeviceMap &map)
{
    return map.mapEnd > 0 ? map.mapEnd / 8 : -1;
}

int ReadByteAddress(const DeviceMap &map, int start)
{
    if (map.elementBytes == 0)
        return Address16(map.readBase, start / 8);
    const bool upper = map.upperFrom > 0 && start >= map.upperFrom;
    return Address16(upper ? map.upperReadBase : map.readBase,
                     static_cast<int64_t>(map.elementBytes) * start);
}

int WordWriteByteAddress(const DeviceMap &map, int start)
{
    return Address16(map.wordWriteBase, static_cast<int64_t>(map.elementBytes) * start);
}

int ForceDeviceNumber(const DeviceMap &map, int start)
{
    return Address16(map.forceBase, start);
}

}  // namespace fx

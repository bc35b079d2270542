// SPDX-License-Identifier: MIT
// Read requests: one read frame per block, two for an SD block that crosses
// element 255, whose upper part lies in another address space.
#include "protocol/builders.h"
#include "protocol/devicemap.h"
#include "protocol/frames.h"

#include <algorithm>
#include <cstdint>

namespace fx {
namespace {

void AddRead(ExchangeFrames &out, const DeviceMap &map, int byteAddress, int64_t bytes,
             const VarInfo &item)
{
    FrameInfo &f = out.next();
    FillReadFrame(f.request, map.device, byteAddress, static_cast<int>(bytes));
    DescribeReadRequest(f, bytes, item);
}

// What a read of the area may reach from element 0: what the caller holds of
// it (bytes of a bit device, else elements; a D_bit block reads whole data
// registers), cut where the map ends. No reply is of use beyond it, and no
// read runs past its address space.
int64_t ReadRange(const DeviceMap &map, int heldElements)
{
    const int held = map.area == Area::D_bit ? heldElements / 16 : heldElements;
    if (map.elementBytes == 0) {
        const int readable = ReadableBytes(map);
        return readable >= 0 ? std::min(readable, held / 8) : held / 8;
    }
    return held;
}

// A block counts bytes of 8 bits from the byte that holds bit `start`. It is
// cut where the area's range ends and to what one request can carry; one
// that starts outside the range, or of a negative size, reads nothing.
void MakeBitReadFrame(ExchangeFrames &out, const DeviceMap &map, const VarInfo &block, int held)
{
    const int64_t first = block.start / 8;
    const int64_t range = ReadRange(map, held);
    if (block.start < 0 || first >= range)
        return;
    const int64_t bytes = std::min<int64_t>({block.count, range - first, ReadCountLimit(map)});
    if (bytes < 0)
        return;
    AddRead(out, map, ReadByteAddress(map, block.start), bytes, block);
}

// The lower part up to element upperFrom - 1, then the upper part from
// upperFrom, whose record says where its reply belongs; `count` elements in all.
void MakeSdSplitReadFrames(ExchangeFrames &out, const DeviceMap &map, const VarInfo &block,
                           int64_t count)
{
    const int64_t below = map.upperFrom - static_cast<int64_t>(block.start);
    AddRead(out, map, ReadByteAddress(map, block.start), 2 * below, block);
    VarInfo upper = block;
    upper.start = map.upperFrom;
    AddRead(out, map, ReadByteAddress(map, map.upperFrom), 2 * (count - below), upper);
}

bool CrossesUpperPart(const DeviceMap &map, int start, int64_t count)
{
    return map.upperFrom > 0 && start < map.upperFrom && start + count > map.upperFrom;
}

// 32-bit counter blocks count 16-bit words, one counter fewer than their
// count: a block of one counter has count 2.
int64_t WordReadBytes(const DeviceMap &map, int64_t count)
{
    return map.elementBytes == 4 ? 4 * (count - 1) : 2 * count;
}

// The block's count, cut where the area's range ends and to what one request
// can carry (a 32-bit counter block reads one counter fewer than its count).
int64_t ClippedWordCount(const DeviceMap &map, const VarInfo &block, int64_t range)
{
    const int64_t room = range - block.start + (map.elementBytes == 4 ? 1 : 0);
    return std::min<int64_t>({block.count, room, ReadCountLimit(map)});
}

// A block that starts outside the area's range reads nothing.
void MakeWordReadFrame(ExchangeFrames &out, const DeviceMap &map, const VarInfo &block, int held)
{
    const int64_t range = ReadRange(map, held);
    if (block.start < 0 || block.start >= range)
        return;
    const int64_t count = ClippedWordCount(map, block, range);
    if (CrossesUpperPart(map, block.start, count)) {
        MakeSdSplitReadFrames(out, map, block, count);
        return;
    }
    const int64_t bytes = WordReadBytes(map, count);
    if (bytes < 0)
        return;
    AddRead(out, map, ReadByteAddress(map, block.start), bytes, block);
}

}  // namespace

void BuildReadFrames(const VarInfo &block, Area area, int heldElements, ExchangeFrames &out)
{
    out.restart(area);
    const DeviceMap *map = FindDeviceMap(area);
    if (!map || map->readBase == kNoCommand)
        return;
    if (map->elementBytes == 0)
        MakeBitReadFrame(out, *map, block, heldElements);
    else
        MakeWordReadFrame(out, *map, block, heldElements);
}

ExchangeFrames MakeReadFrames(const VarInfo &block, Area area, int heldElements)
{
    ExchangeFrames out;
    BuildReadFrames(block, area, heldElements, out);
    return out;
}

}  // namespace fx

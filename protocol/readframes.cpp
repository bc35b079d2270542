// Read requests: one read frame per block, two for an SD block that crosses
// element 255, whose upper part lies in another address space.
#include "protocol/builders.h"

#include "core/driver.h"
#include "protocol/devicemap.h"
#include "protocol/frames.h"

#include <algorithm>
#include <cstdint>

namespace fx {
namespace {

void QueueRead(Mitsubishi_FX3U_FX3G &d, const DeviceMap &map, int byteAddress, int64_t bytes,
               const VarInfo &item)
{
    AppendFrame(
        d, ReadRequest(ReadFrame(map.device, byteAddress, static_cast<int>(bytes)), bytes, item));
}

// A block counts bytes of 8 bits from the byte that holds bit `start`. A
// block past the end of the map is cut there; one wholly beyond it, or of a
// negative size, reads nothing.
void MakeBitReadFrame(Mitsubishi_FX3U_FX3G &d, const DeviceMap &map, const VarInfo &block)
{
    int64_t bytes = block.count;
    const int readable = ReadableBytes(map);
    if (readable >= 0) {
        const int first = block.start / 8;
        if (block.start < 0 || first >= readable)
            return;
        bytes = std::min<int64_t>(bytes, readable - first);
    }
    if (bytes < 0)
        return;
    QueueRead(d, map, ReadByteAddress(map, block.start), bytes, block);
    SetFrameCounters(d, 1);
}

// The lower part up to element upperFrom - 1, then the upper part from
// upperFrom, whose record says where its reply belongs.
void MakeSdSplitReadFrames(Mitsubishi_FX3U_FX3G &d, const DeviceMap &map, const VarInfo &block)
{
    const int64_t below = map.upperFrom - static_cast<int64_t>(block.start);
    QueueRead(d, map, ReadByteAddress(map, block.start), 2 * below, block);
    VarInfo upper = block;
    upper.start = map.upperFrom;
    QueueRead(d, map, ReadByteAddress(map, map.upperFrom), 2 * (block.count - below), upper);
    SetFrameCounters(d, 2);
}

bool CrossesUpperPart(const DeviceMap &map, const VarInfo &block)
{
    return map.upperFrom > 0
           && block.start<map.upperFrom &&static_cast<int64_t>(block.start) + block.count> map
                  .upperFrom;
}

// 32-bit counter blocks count 16-bit words, one counter fewer than their
// count: a block of one counter has count 2.
int64_t WordReadBytes(const DeviceMap &map, int count)
{
    return map.elementBytes == 4 ? 4 * (static_cast<int64_t>(count) - 1)
                                 : 2 * static_cast<int64_t>(count);
}

void MakeWordReadFrame(Mitsubishi_FX3U_FX3G &d, const DeviceMap &map, const VarInfo &block)
{
    if (CrossesUpperPart(map, block)) {
        MakeSdSplitReadFrames(d, map, block);
        return;
    }
    const int64_t bytes = WordReadBytes(map, block.count);
    if (bytes < 0)
        return;
    QueueRead(d, map, ReadByteAddress(map, block.start), bytes, block);
    SetFrameCounters(d, 1);
}

}  // namespace

void MakeReadFrames(Mitsubishi_FX3U_FX3G &d, const VarInfo &block)
{
    const DeviceMap *map = FindDeviceMap(AreaFromName(block.area));
    if (!map || map->readBase == kNoCommand)
        return;
    if (map->elementBytes == 0)
        MakeBitReadFrame(d, *map, block);
    else
        MakeWordReadFrame(d, *map, block);
}

}  // namespace fx

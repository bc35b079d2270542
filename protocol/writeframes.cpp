// SPDX-License-Identifier: MIT
// Write requests: a force frame for one bit of a bit device, a word-write
// frame for words, and a read-modify-write pair for one bit of a data
// register. No write reaches controller memory outside its own area.
#include "protocol/builders.h"
#include "protocol/devicemap.h"
#include "protocol/frames.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace fx {
namespace {

bool StartsInside(int start, int elements)
{
    return start >= 0 && start < elements;
}

// Only a first value byte of 1 switches the bit on.
bool SwitchesOn(const QByteArray &data)
{
    return !data.isEmpty() && data.at(0) == 1;
}

QByteArray PaddedTo(const QByteArray &bytes, int size)
{
    QByteArray padded(size, '\0');
    std::copy(bytes.constBegin(), bytes.constEnd(), padded.begin());
    return padded;
}

bool Show(WrittenPart &shown, int start, int count, QByteArray data)
{
    shown.start = start;
    shown.count = count;
    shown.data = std::move(data);
    return true;
}

bool MakeForceFrame(ExchangeFrames &out, WrittenPart &shown, const DeviceMap &map, VarInfo &&record)
{
    if (!StartsInside(record.start, WritableElements(map)))
        return false;
    const bool on = SwitchesOn(record.data);
    const int start = record.start;
    FrameInfo &f = out.next();
    FillForceFrame(f.request, on, ForceDeviceNumber(map, start));
    DescribeAckRequest(f, std::move(record));
    // Static bytes: showing a bit allocates nothing.
    return Show(shown, start, 1, on ? QByteArrayLiteral("\x01") : QByteArrayLiteral("\x00"));
}

// Cut at the end of the area; value bytes the record lacks go out as 0. A
// record of more words than one frame's byte count can say is not sent in
// part: no frame, so that it is given up rather than reported written.
bool MakeWordWriteFrame(ExchangeFrames &out, WrittenPart &shown, const DeviceMap &map,
                        VarInfo &&record)
{
    const int elements = WritableElements(map);
    const int start = record.start;
    if (!StartsInside(start, elements) || record.count < 1)
        return false;
    const int64_t roomWords = static_cast<int64_t>(elements - start) * (map.elementBytes / 2);
    const int count = static_cast<int>(std::min<int64_t>(record.count, roomWords));
    if (count > kMaxWriteWords)
        return false;
    // The image is shown `count` words: bytes past them are not read, and
    // missing ones are shown as the 0 the frame sends.
    QByteArray data = record.data.size() >= 2 * count ? record.data
                                                      : PaddedTo(record.data, 2 * count);
    FrameInfo &f = out.next();
    FillWordWriteFrame(f.request, map.device, WordWriteByteAddress(map, start), data.constData(),
                       data.size(), count);
    DescribeAckRequest(f, std::move(record));
    return Show(shown, start, count, std::move(data));
}

// Reads the register, then writes it back. The write frame goes out with
// placeholder data: the exchange loop puts in the word just read, with the
// record's bit changed, before it is sent.
void MakeRegisterBitWriteFrames(ExchangeFrames &out, VarInfo &&record)
{
    const DeviceMap &reg = *FindDeviceMap(Area::D);
    const int word = record.start / 16;
    if (record.start < 0 || !StartsInside(word, WritableElements(reg)))
        return;
    VarInfo read = record;
    read.start = word;
    read.opKind = kBitWriteRead;
    FrameInfo &r = out.next();
    FillReadFrame(r.request, reg.device, ReadByteAddress(reg, word), 2);
    DescribeReadRequest(r, 2, read);
    FrameInfo &w = out.next();
    FillWordWriteFrame(w.request, reg.device, WordWriteByteAddress(reg, word), nullptr, 0, 1);
    DescribeAckRequest(w, std::move(record));
}

}  // namespace

bool BuildWriteFrames(VarInfo &&record, Area area, ExchangeFrames &out, WrittenPart &shown)
{
    out.restart(area);
    if (area == Area::D_bit) {
        // The image follows from the register read, never from the record.
        MakeRegisterBitWriteFrames(out, std::move(record));
        return false;
    }
    const DeviceMap *map = FindDeviceMap(area);
    if (map && map->forceBase != kNoCommand)
        return MakeForceFrame(out, shown, *map, std::move(record));
    if (map && map->wordWriteBase != kNoCommand)
        return MakeWordWriteFrame(out, shown, *map, std::move(record));
    // An area the controller is not written in (X, or no area) still shows
    // the write in the image.
    return Show(shown, record.start, record.count, record.data);
}

WriteExchange MakeWriteFrames(const VarInfo &record, Area area)
{
    WriteExchange out;
    out.showsInImage = BuildWriteFrames(VarInfo(record), area, out.exchange, out.shown);
    return out;
}

}  // namespace fx

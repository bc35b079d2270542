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

bool StartsInside(const DeviceMap &map, int start)
{
    return start >= 0 && start < WritableElements(map);
}

// Only a first value byte of 1 switches the bit on.
bool SwitchesOn(const QByteArray &data)
{
    return !data.isEmpty() && data.at(0) == 1;
}

void Show(WriteExchange &out, int start, int count, QByteArray data)
{
    out.showsInImage = true;
    out.shown = WrittenPart {start, count, std::move(data)};
}

void MakeForceFrame(WriteExchange &out, const DeviceMap &map, const VarInfo &record)
{
    if (!StartsInside(map, record.start))
        return;
    const bool on = SwitchesOn(record.data);
    out.exchange.add(AckRequest(ForceFrame(on, ForceDeviceNumber(map, record.start)), record));
    Show(out, record.start, 1, QByteArray(1, on ? 1 : 0));
}

// Cut at the end of the area; value bytes the record lacks go out as 0. A
// record of more words than one frame's byte count can say is not sent in
// part: no frame, so that it is given up rather than reported written.
void MakeWordWriteFrame(WriteExchange &out, const DeviceMap &map, const VarInfo &record)
{
    if (!StartsInside(map, record.start) || record.count < 1)
        return;
    const int64_t roomWords = static_cast<int64_t>(WritableElements(map) - record.start)
                              * (map.elementBytes / 2);
    const int count = static_cast<int>(std::min<int64_t>(record.count, roomWords));
    if (count > kMaxWriteWords)
        return;
    QByteArray data = record.data.left(2 * count);
    if (data.size() < 2 * count)
        data.append(QByteArray(2 * count - data.size(), '\0'));
    const int address = WordWriteByteAddress(map, record.start);
    out.exchange.add(AckRequest(WordWriteFrame(map.device, address, data, count), record));
    Show(out, record.start, count, std::move(data));
}

// Reads the register, then writes it back. The write frame goes out with
// placeholder data: the exchange loop puts in the word just read, with the
// record's bit changed, before it is sent.
void MakeRegisterBitWriteFrames(WriteExchange &out, const VarInfo &record)
{
    const DeviceMap &reg = *FindDeviceMap(Area::D);
    const int word = record.start / 16;
    if (record.start < 0 || !StartsInside(reg, word))
        return;
    VarInfo read = record;
    read.start = word;
    read.opKind = kBitWriteRead;
    out.exchange.add(ReadRequest(ReadFrame(reg.device, ReadByteAddress(reg, word), 2), 2, read));
    const QByteArray placeholder;
    out.exchange.add(AckRequest(
        WordWriteFrame(reg.device, WordWriteByteAddress(reg, word), placeholder, 1), record));
}

}  // namespace

WriteExchange MakeWriteFrames(const VarInfo &record, Area area)
{
    WriteExchange out;
    out.exchange.area = area;
    if (area == Area::D_bit) {
        // The image follows from the register read, never from the record.
        MakeRegisterBitWriteFrames(out, record);
        return out;
    }
    const DeviceMap *map = FindDeviceMap(area);
    if (map && map->forceBase != kNoCommand)
        MakeForceFrame(out, *map, record);
    else if (map && map->wordWriteBase != kNoCommand)
        MakeWordWriteFrame(out, *map, record);
    else
        // An area the controller is not written in (X, or no area) still
        // shows the write in the image.
        Show(out, record.start, record.count, record.data);
    return out;
}

}  // namespace fx

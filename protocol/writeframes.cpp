// Write requests: a force frame for one bit of a bit device, a word-write
// frame for words, and a read-modify-write pair for one bit of a data
// register. No write reaches controller memory outside its own area.
#include "protocol/builders.h"

#include "core/driver.h"
#include "protocol/devicemap.h"
#include "protocol/frames.h"
#include "vars/image.h"

#include <algorithm>
#include <cstdint>
#include <optional>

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

// Each of these returns the part of the record that went out, or nothing
// when no frame was built.
std::optional<VarInfo> MakeForceFrame(Mitsubishi_FX3U_FX3G &d, const DeviceMap &map,
                                      const VarInfo &record)
{
    if (!StartsInside(map, record.start))
        return std::nullopt;
    const bool on = SwitchesOn(record.data);
    AppendFrame(d, AckRequest(ForceFrame(on, ForceDeviceNumber(map, record.start)), record));
    SetFrameCounters(d, 1);
    VarInfo sent = record;
    sent.count = 1;
    sent.data = QByteArray(1, on ? 1 : 0);
    return sent;
}

// Cut at the end of the area; value bytes the record lacks go out as 0. A
// record of more words than one frame's byte count can say is not sent in
// part: no frame, so that it is given up rather than reported written.
std::optional<VarInfo> MakeWordWriteFrame(Mitsubishi_FX3U_FX3G &d, const DeviceMap &map,
                                          const VarInfo &record)
{
    if (!StartsInside(map, record.start) || record.count < 1)
        return std::nullopt;
    const int64_t roomWords = static_cast<int64_t>(WritableElements(map) - record.start)
                              * (map.elementBytes / 2);
    const int count = static_cast<int>(std::min<int64_t>(record.count, roomWords));
    if (count > kMaxWriteWords)
        return std::nullopt;
    QByteArray data = record.data.left(2 * count);
    data.append(QByteArray(2 * count - data.size(), '\0'));
    const int address = WordWriteByteAddress(map, record.start);
    AppendFrame(d, AckRequest(WordWriteFrame(map.device, address, data, count), record));
    SetFrameCounters(d, 1);
    VarInfo sent = record;
    sent.count = count;
    sent.data = data;
    return sent;
}

// Reads the register, then writes it back. The write frame goes out with
// placeholder data: the exchange loop puts in the word just read, with the
// record's bit changed, before it is sent.
void MakeRegisterBitWriteFrames(Mitsubishi_FX3U_FX3G &d, const VarInfo &record)
{
    const DeviceMap &reg = *FindDeviceMap(Area::D);
    const int word = record.start / 16;
    if (record.start < 0 || !StartsInside(reg, word))
        return;
    VarInfo read = record;
    read.start = word;
    read.opKind = kBitWriteRead;
    AppendFrame(d, ReadRequest(ReadFrame(reg.device, ReadByteAddress(reg, word), 2), 2, read));
    const QByteArray placeholder;
    AppendFrame(
        d, AckRequest(WordWriteFrame(reg.device, WordWriteByteAddress(reg, word), placeholder, 1),
                      record));
    SetFrameCounters(d, 2);
}

}  // namespace

void MakeWriteFrames(Mitsubishi_FX3U_FX3G &d, const VarInfo &record)
{
    const Area area = AreaFromName(record.area);
    if (area == Area::D_bit) {
        // The image follows from the register read, never from the record.
        MakeRegisterBitWriteFrames(d, record);
        return;
    }
    // An area the controller is not written in (X, or no area) still shows
    // the write in the image.
    std::optional<VarInfo> shown = record;
    const DeviceMap *map = FindDeviceMap(area);
    if (map && map->forceBase != kNoCommand)
        shown = MakeForceFrame(d, *map, record);
    else if (map && map->wordWriteBase != kNoCommand)
        shown = MakeWordWriteFrame(d, *map, record);
    if (shown && !d.linkFailed)
        ApplyWriteToImage(d, *shown);
}

}  // namespace fx

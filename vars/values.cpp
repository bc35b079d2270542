// The value exports: GetRegisterData reads the local image; SetRegisterData
// turns a host write into write records, or in local mode only changes the
// image.
#include "core/boundary.h"
#include "core/driver.h"
#include "protocol/devicemap.h"
#include "vars/blocks.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdint>
#include <limits>

using fx::Area;
using fx::Driver;

namespace {

constexpr int kControllerMode = FX3U_RUN_MODE_CONTROLLER;

// The write record of SetRegisterData, before start, count and data.
VarInfo WriteRecord(const ComInfo &info, const QString &area, int address, int station)
{
    VarInfo v {};
    v.hostCode = 0;
    v.hostId = 0;
    v.opKind = FX3U_OP_WRITE;
    v.hostParamA = info.hostParamA;
    v.hostParamB = info.hostParamB;
    v.area = area;
    v.addrText = QString::number(address);
    v.station = info.stationPerVar != 0 ? station : info.defaultStation;
    return v;
}

// `size` bytes of `values` from `from`, with 0 for every byte past its end.
QByteArray ValueBytes(const QByteArray &values, int64_t from, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size && from + i < values.size(); ++i)
        bytes[i] = values.at(static_cast<int>(from + i));
    return bytes;
}

// How a write reaches the controller: inputs cannot be written.
enum class WriteKind { None, PerBit, Words, Counters };

WriteKind WriteKindOf(Area area)
{
    if (area == Area::X || area == Area::None)
        return WriteKind::None;
    if (fx::IsBitArea(area) || area == Area::D_bit)
        return WriteKind::PerBit;
    return area == Area::C32 ? WriteKind::Counters : WriteKind::Words;
}

// The part of a controller write that lies inside its area (what lies
// outside is never written), as its first element and its count in the
// write's units: bits, words, or words of whole counters from counter
// `first`. False when nothing of it lies inside.
bool InsideArea(WriteKind kind, Area area, int64_t &first, int64_t &count)
{
    const fx::AreaInfo *info = fx::FindArea(area);
    if (!info)
        return false;
    if (kind != WriteKind::Counters)
        return fx::ClipToRange(first, count, info->size);
    const int64_t from = first;
    int64_t counters = (count + 1) / 2;
    if (!fx::ClipToRange(first, counters, info->size))
        return false;
    count = std::min(count - 2 * (first - from), 2 * counters);
    return true;
}

// Calls fn for each record of the write's part from element `first` on,
// each fitting one request: one per bit, or runs of words (32-bit counters
// whole, at their numbers); value byte offsets count from `address`. Records
// are made one at a time, so a host count need not fit in memory first, and
// they stop when fn returns false (the write list is full).
template <typename Fn>
void ForEachWriteRecord(const VarInfo &base, WriteKind kind, int64_t address, int64_t first,
                        int64_t count, const QByteArray &values, int per, Fn &&fn)
{
    VarInfo r = base;
    if (kind == WriteKind::PerBit) {
        for (int64_t i = first - address; i < first - address + count; ++i) {
            r.start = static_cast<int>(address + i);
            r.count = 1;
            r.data = ValueBytes(values, i, 1);
            if (!fn(r))
                return;
        }
        return;
    }
    const int bytesPerStep = kind == WriteKind::Counters ? 4 : 2;
    auto queue = [&](const fx::Piece &p) {
        r.start = p.start;
        r.count = p.count;
        r.data = ValueBytes(values, bytesPerStep * (int64_t(p.start) - address), 2 * p.count);
        return fn(r);
    };
    if (kind == WriteKind::Counters)
        fx::ForEach32BitCounterWrite(static_cast<int>(first), static_cast<int>(count), per, queue);
    else if (kind == WriteKind::Words)
        fx::ForEachBlock(first, count, per, per, queue);
}

// Queues a record as AddListWriteVar does, unless the write list is full;
// whether it was queued. `size` is the list's size afterwards.
bool QueueWrite(Mitsubishi_FX3U_FX3G &d, const VarInfo &r, int &size)
{
    QMutexLocker lock(&d.listMutex);
    const bool room = d.writeVarList.size() < FX3U_LIST_LIMIT;
    if (room)
        d.writeVarList.append(r);
    size = d.writeVarList.size();
    return room;
}

}  // namespace

extern "C" {

int SetRegisterData(const QString &area, int address, int station, const QByteArray &values,
                    int count)
{
    return fx::Guarded<int>(0, [&]() -> int {
        Mitsubishi_FX3U_FX3G &d = Driver();
        if (!d.comInfo)
            return 0;
        const ComInfo &info = *d.comInfo;
        VarInfo record = WriteRecord(info, area, address, station);
        if (info.runMode != kControllerMode) {
            record.start = address;
            record.count = count;
            record.data = values;
            fx::ApplyWriteToImage(d, record);
            return 1;
        }

        int size = 0;
        const Area target = fx::AreaFromName(area);
        const WriteKind kind = WriteKindOf(target);
        int64_t first = address;
        int64_t inside = count;
        if (kind == WriteKind::None || !InsideArea(kind, target, first, inside))
            return 0;
        // Never more words in one record than one write frame's byte count can say.
        const int per = std::min(info.blockSize, fx::kMaxWriteWords);
        ForEachWriteRecord(record, kind, address, first, inside, values, per,
                           [&](const VarInfo &r) {
                               const bool queued = QueueWrite(d, r, size);
                               // While the link is down the builder leaves the image alone, so the
                               // host sees its write at once from here.
                               if (queued && d.linkFailed)
                                   fx::ApplyWriteToImage(d, r);
                               return queued && size < FX3U_LIST_LIMIT;
                           });
        return size;
    });
}

int GetRegisterData(const QString &area, int address, int, QByteArray &values, int count)
{
    return fx::Guarded<int>(0, [&]() -> int {
        Mitsubishi_FX3U_FX3G &d = Driver();
        QMutexLocker lock(&d.imageMutex);
        fx::ImageRead(values, fx::TargetOf(d.image, fx::AreaFromName(area)), address, count);
        return 1;
    });
}

}  // extern "C"

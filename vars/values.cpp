// The value exports: GetRegisterData reads the local image; SetRegisterData
// turns a host write into write records, or in local mode only changes the
// image.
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

// Calls fn for each record of one write in controller mode, each fitting one
// request: one per bit, or runs of words (32-bit counters whole, at their
// numbers). Records are made one at a time: a full write list drops them,
// and a host count must not have to fit in memory first.
template <typename Fn>
void ForEachWriteRecord(const VarInfo &base, WriteKind kind, int address, const QByteArray &values,
                        int count, int per, Fn &&fn)
{
    VarInfo r = base;
    if (kind == WriteKind::PerBit) {
        for (int64_t i = 0; i < count && address + i <= std::numeric_limits<int>::max(); ++i) {
            r.start = static_cast<int>(address + i);
            r.count = 1;
            r.data = ValueBytes(values, static_cast<int>(i), 1);
            fn(r);
        }
        return;
    }
    const int bytesPerStep = kind == WriteKind::Counters ? 4 : 2;
    auto queue = [&](const fx::Piece &p) {
        r.start = p.start;
        r.count = p.count;
        r.data = ValueBytes(values, bytesPerStep * (int64_t(p.start) - address), 2 * p.count);
        fn(r);
    };
    if (kind == WriteKind::Counters)
        fx::ForEach32BitCounterWrite(address, count, per, queue);
    else if (kind == WriteKind::Words)
        fx::ForEachBlock(address, count, per, per, queue);
}

}  // namespace

extern "C" {

int SetRegisterData(const QString &area, int address, int station, const QByteArray &values,
                    int count)
{
    Mitsubishi_FX3U_FX3G &d = Driver();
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
    const WriteKind kind = WriteKindOf(fx::AreaFromName(area));
    // Never more words in one record than one write frame's byte count can say.
    const int per = std::min(info.blockSize, fx::kMaxWriteWords);
    ForEachWriteRecord(record, kind, address, values, count, per, [&](const VarInfo &r) {
        size = AddListWriteVar(&r, 0);
        // While the link is down the builder leaves the image alone, so the
        // host sees its write at once from here.
        if (d.linkFailed)
            fx::ApplyWriteToImage(d, r);
    });
    return size;
}

int GetRegisterData(const QString &area, int address, int, QByteArray &values, int count)
{
    Mitsubishi_FX3U_FX3G &d = Driver();
    QMutexLocker lock(&d.imageMutex);
    fx::ImageRead(values, fx::TargetOf(d.image, fx::AreaFromName(area)), address, count);
    return 1;
}

}  // extern "C"

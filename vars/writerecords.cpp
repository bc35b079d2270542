#include "vars/writerecords.h"

#include <algorithm>

namespace fx {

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

QByteArray ValueBytes(const QByteArray &values, int64_t from, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size && from + i < values.size(); ++i)
        bytes[i] = values.at(static_cast<int>(from + i));
    return bytes;
}

bool InsideArea(WriteKind kind, Area area, int64_t &first, int64_t &count)
{
    const AreaInfo *info = FindArea(area);
    if (!info)
        return false;
    if (kind != WriteKind::Counters)
        return ClipToRange(first, count, info->size);
    const int64_t from = first;
    int64_t counters = (count + 1) / 2;
    if (!ClipToRange(first, counters, info->size))
        return false;
    count = std::min(count - 2 * (first - from), 2 * counters);
    return true;
}

WriteKind WriteKindOf(Area area)
{
    if (area == Area::X || area == Area::None)
        return WriteKind::None;
    if (IsBitArea(area) || area == Area::D_bit)
        return WriteKind::PerBit;
    return area == Area::C32 ? WriteKind::Counters : WriteKind::Words;
}

}  // namespace fx

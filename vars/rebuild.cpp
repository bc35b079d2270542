// ReCreatReadVarList: the host's cyclic variables become as few block reads
// as the request size allows. Variables are grouped by area, cut to the
// request size, sorted by address and merged with their neighbours; gaps
// between them are read along as long as a block stays within one request.
#include "core/boundary.h"
#include "core/driver.h"
#include "protocol/devicemap.h"
#include "vars/blocks.h"

#include <QMutexLocker>
#include <QVector>
#include <algorithm>
#include <array>
#include <cstdint>

using fx::Area;
using fx::Driver;

namespace {

using Group = QVector<VarInfo>;
// One group per area, in catalogue order; D_bit variables join the D group.
using Groups = std::array<Group, fx::kAreaCount>;

Group &GroupOf(Groups &groups, Area area)
{
    return groups[static_cast<size_t>(area == Area::D_bit ? Area::D : area)];
}

// What every block carries, whatever was merged into it.
VarInfo BlockOf(const ComInfo &info, const ReadVarItem &item)
{
    VarInfo v {};
    v.hostCode = 0;
    v.hostId = -1;
    v.opKind = FX3U_OP_READ;
    v.hostParamA = info.hostParamA;
    v.hostParamB = info.hostParamB;
    v.area = item.area;
    v.addrText = item.addrText;
    v.station = info.defaultStation;
    return v;
}

// The pieces of one variable, in the units of its group: bits for the bit
// areas, words for the word areas (D_bit turned into its words), the
// counter convention for 32CV. A piece that reads nothing would be a request
// that no reply can satisfy, given up on every pass, so there is none.
QVector<fx::Piece> PiecesOf(Area area, int64_t start, int64_t count, int per)
{
    if (area == Area::C32)
        return fx::Cut32BitCounterReads(static_cast<int>(start), static_cast<int>(count), per);
    QVector<fx::Piece> pieces;
    auto keep = [&](const fx::Piece &p) { pieces.append(p); };
    if (fx::IsBitArea(area))
        fx::ForEachBlock(start, count, int64_t(per) * 8, int64_t(per) * 8, keep);
    else if (area == Area::D_bit)
        fx::ForEachBlock(start / 16, (count + start % 16) / 16 + 1, per, per, keep);
    else
        fx::ForEachBlock(start, count, per, per, keep);
    return pieces;
}

// The request size of an area's group: blockSize, but never more than one
// read request's byte count can say. A bit block may come out one byte
// longer than the size (a variable that starts inside a byte), so bit groups
// keep that byte in hand.
int GroupPer(Area area, int blockSize)
{
    const Area g = area == Area::D_bit ? Area::D : area;
    const int limit = fx::ReadCountLimit(g) - (fx::IsBitArea(g) ? 1 : 0);
    return std::min(blockSize, limit);
}

// A variable is read only as far as the image holds its area: its count is
// clipped before anything is cut (32CV blocks stop at the last counter).
void Distribute(Groups &groups, fx::LocalImage &image, const ComInfo &info, const ReadVarItem &item,
                int blockSize)
{
    const Area area = fx::AreaFromName(item.area);
    if (area == Area::None)
        return;
    int64_t start = item.start;
    int64_t count = item.count;
    if (area != Area::C32
        && !fx::ClipToRange(start, count, fx::ImageElements(fx::TargetOf(image, area))))
        return;
    const int per = GroupPer(area, blockSize);
    VarInfo v = BlockOf(info, item);
    Group &group = GroupOf(groups, area);
    for (const fx::Piece &p : PiecesOf(area, start, count, per)) {
        v.start = p.start;
        v.count = p.count;
        group.append(v);
    }
}

// Equal starts keep their order of arrival.
void SortByStart(Group &group)
{
    std::stable_sort(group.begin(), group.end(),
                     [](const VarInfo &a, const VarInfo &b) { return a.start < b.start; });
}

qint64 BytesFor(qint64 bits)
{
    return (bits + 7) / 8;
}

// Bit groups: entries count bits, blocks count bytes from a byte boundary.
void MergeBits(const Group &group, int per, fx::RecordList<VarInfo> &out)
{
    const qint64 bitPer = 8LL * per;
    qint64 b = 0;
    qint64 bytes = 0;
    bool open = false;
    for (const VarInfo &e : group) {
        const qint64 s = e.start;
        const qint64 end = s + e.count;
        if (open && end <= b + 8 * bytes)
            continue;
        if (open && end - b <= bitPer) {
            bytes = BytesFor(end - b);
            out.at(out.size() - 1).count = static_cast<int>(bytes);
            continue;
        }
        b = s & ~qint64(7);
        bytes = BytesFor((s & 7) + e.count);
        VarInfo block = e;
        block.start = static_cast<int>(b);
        block.count = static_cast<int>(bytes);
        out.append(block);
        open = true;
    }
}

// Word groups: entries and blocks count elements (32CV: its count convention).
void MergeWords(const Group &group, int per, fx::RecordList<VarInfo> &out)
{
    qint64 b = 0;
    qint64 length = 0;
    bool open = false;
    for (const VarInfo &e : group) {
        const qint64 end = qint64(e.start) + e.count;
        if (open && end <= b + length)
            continue;
        if (open && end - b <= per) {
            length = end - b;
            out.at(out.size() - 1).count = static_cast<int>(length);
            continue;
        }
        b = e.start;
        length = e.count;
        out.append(e);
        open = true;
    }
}

}  // namespace

extern "C" int ReCreatReadVarList(QList<ReadVarItem> &items)
{
    return fx::Guarded<int>(0, [&]() -> int {
        Mitsubishi_FX3U_FX3G &d = Driver();
        if (!d.comInfo)
            return 0;
        ComInfo &info = *d.comInfo;
        const int per = info.blockSize;

        QMutexLocker lock(&d.listMutex);
        d.readVarList.clear();
        if (items.isEmpty())
            return 0;
        d.successCount = 0;
        info.cycleDone = 0;
        // Without a request size nothing can be cut to fit one.
        if (per < 1)
            return 0;

        Groups groups;
        for (const ReadVarItem &item : items)
            Distribute(groups, d.image, info, item, per);
        for (size_t g = 0; g < groups.size(); ++g) {
            Group &group = groups[g];
            SortByStart(group);
            const int groupPer = GroupPer(static_cast<Area>(g), per);
            if (fx::IsBitArea(static_cast<Area>(g)))
                MergeBits(group, groupPer, d.readVarList);
            else
                MergeWords(group, groupPer, d.readVarList);
        }
        return d.readVarList.size();
    });
}

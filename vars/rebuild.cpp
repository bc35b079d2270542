// SPDX-License-Identifier: MIT
// The rebuild works on small keys, never on whole records: each variable is
// resolved and cut once into PieceKeys, the keys are sorted by a stable
// radix sort on (group, start), and the merge writes one BlockPlan per block.
// Nothing is allocated per variable; the buffers are the caller's, reused.
#include "vars/rebuild.h"

#include "vars/blocks.h"
#include "vars/image.h"

#include <algorithm>
#include <array>
#include <utility>

namespace fx {
namespace {

uint8_t GroupOf(Area area)
{
    return static_cast<uint8_t>(area == Area::D_bit ? Area::D : area);
}

// The pieces of one variable, in the units of its group: bits for the bit
// areas, words for the word areas (D_bit turned into its words), the
// counter convention for 32CV. A piece that reads nothing would be a request
// that no reply can satisfy, given up on every pass, so there is none.
template <typename Fn> void ForEachPiece(Area area, int64_t start, int64_t count, int per, Fn &&fn)
{
    if (area == Area::C32)
        ForEach32BitCounterRead(static_cast<int>(start), static_cast<int>(count), per, fn);
    else if (IsBitArea(area))
        ForEachBlock(start, count, int64_t(per) * 8, int64_t(per) * 8, fn);
    else if (area == Area::D_bit)
        ForEachBlock(start / 16, (count + start % 16) / 16 + 1, per, per, fn);
    else
        ForEachBlock(start, count, per, per, fn);
}

void CutIntoPieces(const QList<ReadVarItem> &items, const GroupSizes &per,
                   std::vector<PieceKey> &pieces)
{
    pieces.clear();
    pieces.reserve(static_cast<size_t>(items.size()));
    constexpr int kAhead = 8;
    for (int i = 0; i < items.size(); ++i) {
        // The host's items lie each in a heap node of its own.
        if (i + kAhead < items.size())
            __builtin_prefetch(&items.at(i + kAhead));
        const ReadVarItem &item = items.at(i);
        const Area area = AreaFromName(item.area);
        if (area == Area::None)
            continue;
        // A variable is read only as far as the image holds its area: its
        // count is clipped before anything is cut (32CV blocks stop at the
        // last counter).
        int64_t start = item.start;
        int64_t count = item.count;
        if (area != Area::C32 && !ClipToRange(start, count, ImageElements(area)))
            continue;
        const uint8_t group = GroupOf(area);
        ForEachPiece(area, start, count, per[group], [&](const Piece &p) {
            Q_ASSERT(p.count <= UINT16_MAX);
            pieces.push_back(PieceKey {p.start, static_cast<uint16_t>(p.count), group, area, i});
        });
    }
}

// The sort key: the group above the start. A variable is clipped to its
// image array before it is cut, and no array has more than 2^16 elements,
// so a start fits 16 bits and the key 20: two passes of 10-bit digits.
constexpr int kStartBits = 16;
constexpr int kDigitBits = 10;
constexpr uint32_t kDigitMask = (1u << kDigitBits) - 1;
static_assert(kAreaCount <= 16, "a group fits the 4 bits above the start");

inline uint32_t KeyOf(const PieceKey &k)
{
    return uint32_t(k.group) << kStartBits | static_cast<uint32_t>(k.start);
}

bool StartsFitTheKey(const std::vector<PieceKey> &keys)
{
    return std::all_of(keys.begin(), keys.end(), [](const PieceKey &k) {
        return k.start >= 0 && k.start < (1 << kStartBits);
    });
}

using Histogram = std::array<uint32_t, 1u << kDigitBits>;

// Least significant digit first; each pass is stable, so equal keys keep
// the host's order. A digit that all keys share needs no pass.
void RadixSort(std::vector<PieceKey> &keys, std::vector<PieceKey> &buffer)
{
    if (!StartsFitTheKey(keys)) {
        // Not reached for clipped variables; kept so that the order holds anyway.
        std::stable_sort(keys.begin(), keys.end(), [](const PieceKey &a, const PieceKey &b) {
            return a.group != b.group ? a.group < b.group : a.start < b.start;
        });
        return;
    }
    std::array<Histogram, 2> counts {};
    for (const PieceKey &k : keys) {
        const uint32_t key = KeyOf(k);
        ++counts[0][key & kDigitMask];
        ++counts[1][key >> kDigitBits];
    }
    buffer.resize(keys.size());
    for (int d = 0; d < 2; ++d) {
        Histogram &c = counts[d];
        const int shift = d * kDigitBits;
        if (c[(KeyOf(keys.front()) >> shift) & kDigitMask] == keys.size())
            continue;
        uint32_t at = 0;
        for (uint32_t &n : c)
            at += std::exchange(n, at);
        for (const PieceKey &k : keys)
            buffer[c[(KeyOf(k) >> shift) & kDigitMask]++] = k;
        keys.swap(buffer);
    }
}

// Bit groups: pieces count bits, blocks count bytes from a byte boundary.
// Word groups: pieces and blocks count elements (32CV: its count convention).
class Merger {
public:
    Merger(const GroupSizes &groupSizes, std::vector<BlockPlan> &out)
        : sizes(groupSizes), blocks(out)
    {
    }

    void take(const PieceKey &e)
    {
        if (!open || e.group != group)
            openAt(e);
        else if (IsBitArea(static_cast<Area>(group)))
            mergeBits(e);
        else
            mergeWords(e);
    }

private:
    void openAt(const PieceKey &e)
    {
        open = true;
        group = e.group;
        per = sizes[group];
        const int64_t s = e.start;
        if (IsBitArea(static_cast<Area>(group))) {
            b = s & ~int64_t(7);
            length = BytesFor((s & 7) + e.count);
        } else {
            b = s;
            length = e.count;
        }
        blocks.push_back(
            BlockPlan {e.item, e.area, static_cast<int32_t>(b), static_cast<int32_t>(length)});
    }
    void mergeBits(const PieceKey &e)
    {
        const int64_t end = int64_t(e.start) + e.count;
        if (end <= b + 8 * length)
            return;
        if (end - b <= 8 * int64_t(per)) {
            length = BytesFor(end - b);
            blocks.back().count = static_cast<int32_t>(length);
            return;
        }
        openAt(e);
    }
    void mergeWords(const PieceKey &e)
    {
        const int64_t end = int64_t(e.start) + e.count;
        if (end <= b + length)
            return;
        if (end - b <= per) {
            length = end - b;
            blocks.back().count = static_cast<int32_t>(length);
            return;
        }
        openAt(e);
    }
    static int64_t BytesFor(int64_t bits) { return (bits + 7) / 8; }

    const GroupSizes &sizes;
    std::vector<BlockPlan> &blocks;
    int per = 0;  // of the open block's group
    bool open = false;
    uint8_t group = 0;
    int64_t b = 0;  // first element (bits: first bit) of the open block
    int64_t length = 0;  // its count (bits: bytes)
};

}  // namespace

void PlanReadBlocks(const QList<ReadVarItem> &items, const GroupSizes &per, RebuildScratch &scratch)
{
    CutIntoPieces(items, per, scratch.pieces);
    scratch.blocks.clear();
    if (scratch.pieces.empty())
        return;
    RadixSort(scratch.pieces, scratch.sorted);
    scratch.blocks.reserve(scratch.pieces.size());
    Merger merger(per, scratch.blocks);
    for (const PieceKey &k : scratch.pieces)
        merger.take(k);
}

VarInfo BlockRecord(const ComInfo &info, const ReadVarItem &item)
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

}  // namespace fx

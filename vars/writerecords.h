// The write records of one host write: SetRegisterData's values cut into
// records that each fit one request.
#ifndef FX_VARS_WRITERECORDS_H
#define FX_VARS_WRITERECORDS_H

#include "address/catalogue.h"
#include "fx3u_driver.h"
#include "vars/blocks.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace fx {

// The write record of SetRegisterData, before start, count and data.
VarInfo WriteRecord(const ComInfo &info, const QString &area, int address, int station);

// `size` bytes of `values` from `from`, with 0 for every byte past its end.
QByteArray ValueBytes(const QByteArray &values, int64_t from, int size);

// How a write reaches the controller: inputs cannot be written.
enum class WriteKind { None, PerBit, Words, Counters };
WriteKind WriteKindOf(Area area);

// The part of a controller write that lies inside its area (what lies
// outside is never written), as its first element and its count in the
// write's units: bits, words, or words of whole counters from counter
// `first`. False when nothing of it lies inside.
bool InsideArea(WriteKind kind, Area area, int64_t &first, int64_t &count);

// Calls fn(VarInfo &&record) for each record of the write's part from
// element `first` on, each fitting one request: one per bit, or runs of
// words (32-bit counters whole, at their numbers); value byte offsets count
// from `address`. Records are made one at a time, so a host count need not
// fit in memory first, and they stop when fn returns false (the write list
// is full). Each record is fn's to keep.
template <typename Fn>
void ForEachWriteRecord(const VarInfo &base, WriteKind kind, int64_t address, int64_t first,
                        int64_t count, const QByteArray &values, int per, Fn &&fn)
{
    auto make = [&](int start, int n, int64_t from, int bytes) {
        VarInfo r = base;
        r.start = start;
        r.count = n;
        r.data = ValueBytes(values, from, bytes);
        return fn(std::move(r));
    };
    if (kind == WriteKind::PerBit) {
        for (int64_t i = first - address; i < first - address + count; ++i) {
            if (!make(static_cast<int>(address + i), 1, i, 1))
                return;
        }
        return;
    }
    const int bytesPerStep = kind == WriteKind::Counters ? 4 : 2;
    auto makePiece = [&](const Piece &p) {
        return make(p.start, p.count, bytesPerStep * (int64_t(p.start) - address), 2 * p.count);
    };
    if (kind == WriteKind::Counters)
        ForEach32BitCounterWrite(static_cast<int>(first), static_cast<int>(count), per, makePiece);
    else if (kind == WriteKind::Words)
        ForEachBlock(first, count, per, per, makePiece);
}

}  // namespace fx

#endif

// SPDX-License-Identifier: MIT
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

// `value` in decimal, as QString::number writes it, without its locale
// machinery.
QString DecimalText(int value);

// The decimal texts of the addresses written last, by their low bits: a host
// that writes the same variables again shares their texts instead of
// formatting and allocating them anew.
class AddressTexts {
public:
    QString textOf(int address);

private:
    static constexpr int kSlots = 16;
    struct Slot {
        int address = 0;
        QString text;  // null until the slot is first used
    };
    Slot kept[kSlots];
};

// The write record of SetRegisterData, before start, count and data.
VarInfo WriteRecord(const ComInfo &info, const QString &area, QString addrText, int station);

// `size` bytes of `values` from `from`, with 0 for every byte past its end.
// Shares `values` when that is all of them.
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
// is full). Each record is fn's to keep; the last one is `base` itself.
template <typename Fn>
void ForEachWriteRecord(VarInfo &&base, WriteKind kind, int64_t address, int64_t first,
                        int64_t count, const QByteArray &values, int per, Fn &&fn)
{
    auto fill = [&](VarInfo &r, int start, int n, int64_t from, int bytes) -> VarInfo && {
        r.start = start;
        r.count = n;
        r.data = ValueBytes(values, from, bytes);
        return std::move(r);
    };
    auto make = [&](int start, int n, int64_t from, int bytes, bool last) {
        if (last)
            return fn(fill(base, start, n, from, bytes));
        VarInfo r = base;
        return fn(fill(r, start, n, from, bytes));
    };
    const int64_t end = first + count;
    if (kind == WriteKind::PerBit) {
        for (int64_t at = first; at < end; ++at) {
            if (!make(static_cast<int>(at), 1, at - address, 1, at + 1 == end))
                return;
        }
        return;
    }
    // Counter pieces count words from counter `first`, two a counter.
    const int64_t perStep = kind == WriteKind::Counters ? 2 : 1;
    const int bytesPerStep = kind == WriteKind::Counters ? 4 : 2;
    auto makePiece = [&](const Piece &p) {
        const bool last = (p.start - first) * perStep + p.count >= count;
        return make(p.start, p.count, bytesPerStep * (int64_t(p.start) - address), 2 * p.count,
                    last);
    };
    if (kind == WriteKind::Counters)
        ForEach32BitCounterWrite(static_cast<int>(first), static_cast<int>(count), per, makePiece);
    else if (kind == WriteKind::Words)
        ForEachBlock(first, count, per, per, makePiece);
}

}  // namespace fx

#endif

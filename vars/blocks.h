// SPDX-License-Identifier: MIT
// Cutting a range of elements into pieces that each fit one request.
#ifndef FX_VARS_BLOCKS_H
#define FX_VARS_BLOCKS_H

#include <QVector>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace fx {

struct Piece {
    int start;
    int count;
};

namespace detail {
// A piece whose start leaves the int range lies outside every area.
inline bool FitsInt(int64_t v)
{
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// Calls fn(p); whether to go on: an fn that returns bool stops the pieces
// with false, as when the list they go to is full.
template <typename Fn> bool Visit(Fn &fn, const Piece &p)
{
    if constexpr (std::is_void_v<std::invoke_result_t<Fn &, const Piece &>>) {
        fn(p);
        return true;
    } else {
        return fn(p);
    }
}
}  // namespace detail

// Clips elements start .. start + count - 1 to 0 .. size - 1, in 64 bits:
// what lies outside an area is never read, written or listed. False when no
// element of a count of 1 or more lies inside; a count below 1 stays as it is.
inline bool ClipToRange(int64_t &start, int64_t &count, int64_t size)
{
    if (count < 1)
        return true;
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t end = std::min<int64_t>(start + count, size);
    if (end <= first)
        return false;
    start = first;
    count = end - first;
    return true;
}

// Calls fn(Piece) for each piece of `count` elements cut into pieces of `per`
// (the last holds the rest), starting at `first` and advancing by `step`.
// Nothing for count < 1 or per < 1. The pieces are made one at a time and in
// 64 bits, so that no host count can exhaust memory or overflow; fn may stop
// them (detail::Visit).
template <typename Fn>
void ForEachBlock(int64_t first, int64_t count, int64_t per, int64_t step, Fn &&fn)
{
    if (count < 1 || per < 1)
        return;
    for (int64_t done = 0, start = first; done < count; done += per, start += step) {
        if (!detail::FitsInt(start))
            return;
        if (!detail::Visit(fn, Piece {static_cast<int>(start),
                                      static_cast<int>(std::min<int64_t>(per, count - done))}))
            return;
    }
}

// Write records of 32-bit counters: `words` 16-bit words from counter
// `start`, in pieces of whole counters of at most `per` words (at least one
// counter each), each piece at its own counter number; an odd last word
// stays the last piece's.
template <typename Fn> void ForEach32BitCounterWrite(int start, int words, int per, Fn &&fn)
{
    if (words < 1 || per < 1)
        return;
    const int64_t wordsPerPiece = 2 * std::max(1, per / 2);
    for (int64_t done = 0; done < words; done += wordsPerPiece) {
        const int64_t at = start + done / 2;
        if (!detail::FitsInt(at))
            return;
        if (!detail::Visit(fn, Piece {static_cast<int>(at),
                                      static_cast<int>(std::min(wordsPerPiece, words - done))}))
            return;
    }
}

// Read blocks of 32-bit counters. A block of `count` reads count - 1 counters
// from `start`; the pieces tile that same range, counter by counter, none
// with a count above `per` and none reaching past the last counter (55).
// A count below 2 reads no counter and gives no block. fn may stop them
// (detail::Visit).
constexpr int kLastCounter = 55;  // C255
template <typename Fn> void ForEach32BitCounterRead(int start, int count, int per, Fn &&fn)
{
    // A block of fewer than two would read no counter at all: such a request
    // could only ever fail, so none is made.
    if (per < 1 || start < 0 || start > kLastCounter || count < 2)
        return;
    const int counters = std::min(count - 1, kLastCounter + 1 - start);
    const int perPiece = std::max(1, per - 1);
    for (int done = 0; done < counters; done += perPiece) {
        const int n = std::min(perPiece, counters - done);
        if (!detail::Visit(fn, Piece {start + done, n + 1}))
            return;
    }
}

// The same pieces as a list.
QVector<Piece> CutBlocks(int first, int count, int per, int step);
QVector<Piece> Cut32BitCounterWrites(int start, int words, int per);
QVector<Piece> Cut32BitCounterReads(int start, int count, int per);

}  // namespace fx

#endif

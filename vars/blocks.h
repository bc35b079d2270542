// Cutting a range of elements into pieces that each fit one request.
#ifndef FX_VARS_BLOCKS_H
#define FX_VARS_BLOCKS_H

#include <QVector>

#include <algorithm>
#include <cstdint>
#include <limits>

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
}  // namespace detail

// Calls fn(Piece) for each piece of `count` elements cut into pieces of `per`
// (the last holds the rest), starting at `first` and advancing by `step`.
// Nothing for count < 1 or per < 1. The pieces are made one at a time and in
// 64 bits, so that no host count can exhaust memory or overflow.
template <typename Fn>
void ForEachBlock(int64_t first, int64_t count, int64_t per, int64_t step, Fn &&fn)
{
    if (count < 1 || per < 1)
        return;
    for (int64_t done = 0, i = 0; done < count; done += per, ++i) {
        const int64_t start = first + i * step;
        if (!detail::FitsInt(start))
            return;
        fn(Piece{static_cast<int>(start), static_cast<int>(std::min<int64_t>(per, count - done))});
    }
}

// Write records of 32-bit counters: `words` 16-bit words from counter
// `start`, in pieces of whole counters of at most `per` words (at least one
// counter each), each piece at its own counter number; an odd last word
// stays the last piece's.
template <typename Fn>
void ForEach32BitCounterWrite(int start, int words, int per, Fn &&fn)
{
    if (words < 1 || per < 1)
        return;
    const int64_t wordsPerPiece = 2 * std::max(1, per / 2);
    for (int64_t done = 0; done < words; done += wordsPerPiece) {
        const int64_t at = start + done / 2;
        if (!detail::FitsInt(at))
            return;
        fn(Piece{static_cast<int>(at), static_cast<int>(std::min(wordsPerPiece, words - done))});
    }
}

// The same pieces as a list.
QVector<Piece> CutBlocks(int first, int count, int per, int step);
QVector<Piece> Cut32BitCounterWrites(int start, int words, int per);

// Read blocks of 32-bit counters. A block of `count` reads count - 1 counters
// from `start`; the pieces tile that same range, counter by counter, none
// with a count above `per` and none reaching past the last counter (55).
// A count below 2 reads no counter and gives no block.
QVector<Piece> Cut32BitCounterReads(int start, int count, int per);

}  // namespace fx

#endif

// Cutting a range of elements into pieces that each fit one request.
#ifndef FX_VARS_BLOCKS_H
#define FX_VARS_BLOCKS_H

#include <QVector>

namespace fx {

struct Piece {
    int start;
    int count;
};

// Cuts `count` elements into pieces of `per` (the last holds the rest),
// starting at `first` and advancing by `step`. Nothing for count < 1 or per < 1.
QVector<Piece> CutBlocks(int first, int count, int per, int step);

// Read blocks of 32-bit counters. A block of `count` reads count - 1 counters
// from `start`; the pieces tile that same range, counter by counter, none
// with a count above `per` and none reaching past the last counter (55).
// A count below 2 reads no counter and gives no block.
QVector<Piece> Cut32BitCounterReads(int start, int count, int per);

// Write records of 32-bit counters: `words` 16-bit words from counter
// `start`, in pieces of whole counters of at most `per` words (at least one
// counter each), each piece at its own counter number; an odd last word
// stays the last piece's.
QVector<Piece> Cut32BitCounterWrites(int start, int words, int per);

}  // namespace fx

#endif

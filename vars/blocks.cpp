#include "vars/blocks.h"

#include <algorithm>

namespace fx {
namespace {
constexpr int kLastCounter = 55;  // C255
}

QVector<Piece> CutBlocks(int first, int count, int per, int step)
{
    QVector<Piece> pieces;
    ForEachBlock(first, count, per, step, [&](const Piece &p) { pieces.append(p); });
    return pieces;
}

QVector<Piece> Cut32BitCounterReads(int start, int count, int per)
{
    QVector<Piece> pieces;
    // A block of fewer than two would read no counter at all: such a request
    // could only ever fail, so none is made.
    if (per < 1 || start < 0 || start > kLastCounter || count < 2)
        return pieces;
    const int counters = std::min(count - 1, kLastCounter + 1 - start);
    const int perPiece = std::max(1, per - 1);
    for (int done = 0; done < counters; done += perPiece) {
        const int n = std::min(perPiece, counters - done);
        pieces.append({start + done, n + 1});
    }
    return pieces;
}

QVector<Piece> Cut32BitCounterWrites(int start, int words, int per)
{
    QVector<Piece> pieces;
    ForEach32BitCounterWrite(start, words, per, [&](const Piece &p) { pieces.append(p); });
    return pieces;
}

}  // namespace fx

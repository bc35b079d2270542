#include "vars/blocks.h"

#include <algorithm>

namespace fx {
namespace {
constexpr int kLastCounter = 55;  // C255
}

QVector<Piece> CutBlocks(int first, int count, int per, int step)
{
    QVector<Piece> pieces;
    if (count < 1 || per < 1)
        return pieces;
    const int k = count / per + (count % per != 0);
    pieces.reserve(k);
    for (int i = 0; i < k; ++i) {
        const int n = i == k - 1 ? count - i * per : per;
        pieces.append({first + i * step, n});
    }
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
    if (words < 1 || per < 1)
        return pieces;
    const int wordsPerPiece = 2 * std::max(1, per / 2);
    for (int done = 0; done < words; done += wordsPerPiece)
        pieces.append({start + done / 2, std::min(wordsPerPiece, words - done)});
    return pieces;
}

}  // namespace fx

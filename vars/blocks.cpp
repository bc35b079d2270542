// SPDX-License-Identifier: MIT
#include "vars/blocks.h"

namespace fx {

QVector<Piece> CutBlocks(int first, int count, int per, int step)
{
    QVector<Piece> pieces;
    ForEachBlock(first, count, per, step, [&](const Piece &p) { pieces.append(p); });
    return pieces;
}

QVector<Piece> Cut32BitCounterReads(int start, int count, int per)
{
    QVector<Piece> pieces;
    ForEach32BitCounterRead(start, count, per, [&](const Piece &p) { pieces.append(p); });
    return pieces;
}

QVector<Piece> Cut32BitCounterWrites(int start, int words, int per)
{
    QVector<Piece> pieces;
    ForEach32BitCounterWrite(start, words, per, [&](const Piece &p) { pieces.append(p); });
    return pieces;
}

}  // namespace fx

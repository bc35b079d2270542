// SPDX-License-Identifier: MIT
#include "vars/blocks.h"

#include <gtest/gtest.h>

#include <vector>

using fx::Piece;

namespace {
std::vector<std::pair<int, int>> Pairs(const QVector<Piece> &pieces)
{
    std::vector<std::pair<int, int>> out;
    for (const Piece &p : pieces)
        out.emplace_back(p.start, p.count);
    return out;
}
using P = std::vector<std::pair<int, int>>;
}  // namespace

TEST(Blocks, CutBlocksSplitsByPerAndAdvancesByStep)
{
    EXPECT_EQ(Pairs(fx::CutBlocks(5, 70, 32, 32)), (P {{5, 32}, {37, 32}, {69, 6}}));
    EXPECT_EQ(Pairs(fx::CutBlocks(0, 64, 32, 256)), (P {{0, 32}, {256, 32}}));
    EXPECT_EQ(Pairs(fx::CutBlocks(0, 1, 32, 32)), (P {{0, 1}}));
    EXPECT_TRUE(fx::CutBlocks(0, 0, 32, 32).isEmpty());
    EXPECT_TRUE(fx::CutBlocks(0, 5, 0, 0).isEmpty());
    EXPECT_TRUE(fx::CutBlocks(0, 5, -3, -3).isEmpty());
}

// Every counter of the range is read once, at its own number, and no block
// reaches past C255 or carries more than per.
TEST(Blocks, CounterReadsTileTheRange)
{
    EXPECT_EQ(Pairs(fx::Cut32BitCounterReads(0, 2, 32)), (P {{0, 2}}));
    EXPECT_EQ(Pairs(fx::Cut32BitCounterReads(0, 8, 4)), (P {{0, 4}, {3, 4}, {6, 2}}));
    EXPECT_EQ(Pairs(fx::Cut32BitCounterReads(50, 20, 32)), (P {{50, 7}}));
    EXPECT_TRUE(fx::Cut32BitCounterReads(3, 1, 32).isEmpty());
    EXPECT_TRUE(fx::Cut32BitCounterReads(56, 2, 32).isEmpty());
    EXPECT_TRUE(fx::Cut32BitCounterReads(0, 2, 0).isEmpty());
    EXPECT_EQ(Pairs(fx::Cut32BitCounterReads(0, 4, 1)), (P {{0, 2}, {1, 2}, {2, 2}}));
}

TEST(Blocks, CounterWritesKeepWholeCountersAtTheirNumbers)
{
    EXPECT_EQ(Pairs(fx::Cut32BitCounterWrites(0, 8, 4)), (P {{0, 4}, {2, 4}}));
    EXPECT_EQ(Pairs(fx::Cut32BitCounterWrites(10, 10, 5)), (P {{10, 4}, {12, 4}, {14, 2}}));
    EXPECT_EQ(Pairs(fx::Cut32BitCounterWrites(1, 4, 1)), (P {{1, 2}, {2, 2}}));
    EXPECT_EQ(Pairs(fx::Cut32BitCounterWrites(0, 3, 32)), (P {{0, 3}}));
    EXPECT_TRUE(fx::Cut32BitCounterWrites(0, 0, 32).isEmpty());
}

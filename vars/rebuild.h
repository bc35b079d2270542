// SPDX-License-Identifier: MIT
// Planning the cyclic read list: the host's variables become as few block
// reads as the request size allows. Variables are grouped by area, cut to
// the request size, sorted by address and merged with their neighbours; gaps
// between them are read along as long as a block stays within one request.
#ifndef FX_VARS_REBUILD_H
#define FX_VARS_REBUILD_H

#include "address/catalogue.h"
#include "fx3u_driver.h"

#include <QList>
#include <array>
#include <cstdint>
#include <vector>

namespace fx {

// One piece of one variable, in the units of its group. Twelve bytes: the
// keys are most of what a large rebuild moves through memory. A piece is at
// most one request long (255 bytes, 2040 bits), so its count fits 16 bits.
struct PieceKey {
    int32_t start;
    uint16_t count;
    uint8_t group;  // D_bit variables join the D group
    Area area;  // the variable's own area
    int32_t item;  // index of the variable in the host's list
};
static_assert(sizeof(PieceKey) == 12, "a piece key is three words");

// One block of the read list: made from the variable that opened it.
struct BlockPlan {
    int32_t item;
    Area area;
    int32_t start;
    int32_t count;
};

// The room a rebuild works in, kept from one rebuild to the next so that a
// rebuild of a list of the same size allocates nothing.
struct RebuildScratch {
    std::vector<PieceKey> pieces;
    std::vector<PieceKey> sorted;
    std::vector<BlockPlan> blocks;
};

// The request size of each group (in the catalogue's order; D_bit
// variables use the D group's): at most one request's byte count, 255.
using GroupSizes = std::array<int, kAreaCount>;

// Plans the blocks of `items`, into scratch.blocks, in group order (the
// catalogue's, D_bit within D) and by address within a group; equal starts
// keep the host's order. Variables of no known area are left out.
void PlanReadBlocks(const QList<ReadVarItem> &items, const GroupSizes &per,
                    RebuildScratch &scratch);

// What every block carries, whatever was merged into it.
VarInfo BlockRecord(const ComInfo &info, const ReadVarItem &item);

}  // namespace fx

#endif

// SPDX-License-Identifier: MIT
// The cyclic read list: read blocks, each with its area resolved and its
// request frames built once, when the block entered the list. A pass moves
// the head along the list; nothing is copied, built or freed per exchange.
#ifndef FX_CORE_CYCLICLIST_H
#define FX_CORE_CYCLICLIST_H

#include "protocol/builders.h"
#include "vars/image.h"

#include <vector>

namespace fx {

struct ReadBlock {
    VarInfo record;
    ExchangeFrames frames;
};

class CyclicList {
public:
    bool isEmpty() const { return blocks.empty(); }
    int size() const { return static_cast<int>(blocks.size()); }
    const VarInfo &head() const { return blocks[cursor].record; }
    const ExchangeFrames &headFrames() const { return blocks[cursor].frames; }
    const VarInfo &at(int i) const { return blocks[indexOf(i)].record; }

    void reserve(int n) { blocks.reserve(static_cast<size_t>(n)); }
    // Adds a block at the end of the pass.
    void append(const VarInfo &record, Area area)
    {
        ReadBlock block {record, MakeReadFrames(record, area, ImageElements(area))};
        if (cursor == 0) {
            blocks.push_back(std::move(block));
            return;
        }
        // The end of the pass lies just before the head.
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(cursor), std::move(block));
        ++cursor;
    }
    // The head goes to the end of the pass.
    void rotateHead() { cursor = cursor + 1 == blocks.size() ? 0 : cursor + 1; }
    void clear()
    {
        blocks.clear();
        cursor = 0;
    }

private:
    size_t indexOf(int i) const
    {
        const size_t at = cursor + static_cast<size_t>(i);
        return at < blocks.size() ? at : at - blocks.size();
    }

    std::vector<ReadBlock> blocks;
    size_t cursor = 0;
};

}  // namespace fx

#endif

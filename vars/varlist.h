// SPDX-License-Identifier: MIT
// The write and one-shot lists: records in arrival order, each with its area
// resolved once, when it entered the list. A ring over one array of a power
// of two entries, so that a list that fills and empties again does not
// allocate and finding an entry is a mask, not a division.
#ifndef FX_VARS_VARLIST_H
#define FX_VARS_VARLIST_H

#include "address/catalogue.h"
#include "fx3u_driver.h"

#include <utility>
#include <vector>

namespace fx {

struct ListEntry {
    VarInfo record {};
    Area area = Area::None;
};

class VarList {
public:
    bool isEmpty() const { return used == 0; }
    int size() const { return static_cast<int>(used); }
    VarInfo &head() { return entry(0).record; }
    const VarInfo &head() const { return entry(0).record; }
    Area headArea() const { return entry(0).area; }
    VarInfo &at(int i) { return entry(static_cast<size_t>(i)).record; }
    const VarInfo &at(int i) const { return entry(static_cast<size_t>(i)).record; }

    void append(VarInfo &&record, Area area)
    {
        if (used == ring.size())
            grow();
        ListEntry &e = entry(used);
        e.record = std::move(record);
        e.area = area;
        ++used;
    }
    void append(const VarInfo &record, Area area) { append(VarInfo(record), area); }
    void append(const VarInfo &record) { append(record, AreaFromName(record.area)); }
    // The head's Qt data is released at once.
    void removeHead()
    {
        const VarInfo released = std::move(entry(0).record);
        first = (first + 1) & mask;
        --used;
    }
    void clear()
    {
        while (!isEmpty())
            removeHead();
    }

    // Whether pred holds for a record at index `from` or later.
    template <typename Pred> bool any(int from, Pred pred) const
    {
        for (size_t i = static_cast<size_t>(from); i < used; ++i) {
            if (pred(entry(i).record))
                return true;
        }
        return false;
    }

private:
    ListEntry &entry(size_t i) { return ring[(first + i) & mask]; }
    const ListEntry &entry(size_t i) const { return ring[(first + i) & mask]; }
    void grow()
    {
        std::vector<ListEntry> bigger(ring.empty() ? 8 : 2 * ring.size());
        for (size_t i = 0; i < used; ++i)
            bigger[i] = std::move(entry(i));
        ring.swap(bigger);
        mask = ring.size() - 1;
        first = 0;
    }

    std::vector<ListEntry> ring;
    size_t mask = 0;  // ring.size() - 1
    size_t first = 0;
    size_t used = 0;
};

}  // namespace fx

#endif

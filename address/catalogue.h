// SPDX-License-Identifier: MIT
// The memory areas of the controller: the one table that every subsystem
// reads for an area's name, address syntax, range and messages.
#ifndef FX_ADDRESS_CATALOGUE_H
#define FX_ADDRESS_CATALOGUE_H

#include "fx3u_driver.h"

#include <QString>
#include <cstdint>

namespace fx {

// In catalogue order. None names no area: records that carry it are inert.
enum class Area : uint8_t { X, Y, M, SM, S, T, C, D, D_bit, SD, R, TV, CV, C32, None };

constexpr int kAreaCount = 14;

// How an address text is written: one number in the area's radix, or a
// decimal register number, a point and a decimal bit number 0 to 15.
enum class TextForm { Number, RegisterBit };

// The kind of address the configuration editor states for an area, as
// CheckAddrCorrect's `kind` gives it.
enum class AddressKind : int { Bit = FX3U_ADDRESS_BIT, Word = FX3U_ADDRESS_WORD };

// clang-format off
struct AreaInfo {
    Area area;
    const char *name;          // exact, case-sensitive area name
    AddressKind addressKind;   // what the editor expects an address of the area to be
    bool bitDevice;            // bit memory (X..C) rather than word memory
    int radix;                 // of the address text: 8 or 10
    int offset;                // written value minus offset = address number
    int size;                  // address numbers 0 .. size - 1
    const char *lastText;      // text of the last address, given to copies past the end
    const char *formatZh;      // format message, language 0
    const char *formatEn;      // format message, language 1
    TextForm textForm;         // syntax of the address text
};
// clang-format on

// The entry of an area, or null for Area::None.
const AreaInfo *FindArea(Area area);
// The entry of an area name, or null when the name is not in the catalogue.
const AreaInfo *FindArea(const QString &name);
// The area of a name, Area::None when it is not in the catalogue.
Area AreaFromName(const QString &name);

inline bool IsBitArea(Area a)
{
    return a <= Area::C;
}

}  // namespace fx

#endif

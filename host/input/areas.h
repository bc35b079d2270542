// SPDX-License-Identifier: MIT
// The memory areas as the runtime shows them: the area names it offers in its
// editor and the shape of their values. Syntax, ranges and messages are the
// driver's business (CheckAddrCorrect); the runtime only needs to know which
// name a device text starts with and how its values look.
#ifndef FXHOST_AREAS_H
#define FXHOST_AREAS_H

#include "fx3u_driver.h"

#include <QString>

namespace fxhost {

// One byte per bit, two per 16-bit word, four per 32-bit counter.
enum class Shape { Bit, Word, Dword };

struct AreaShape {
    const char *name;
    Shape shape;
};

// The entry of an exact area name, or null.
const AreaShape *FindAreaShape(const QString &name);
// The area whose name is the longest prefix of a device text ("SD8000" is
// SD, not S), or null.
const AreaShape *AreaPrefixOf(const QString &text);
// Every area name, for messages.
QString AreaNames();

// The address kind the driver's validation expects.
inline int AddressKind(Shape shape)
{
    return shape == Shape::Bit ? FX3U_ADDRESS_BIT : FX3U_ADDRESS_WORD;
}

}  // namespace fxhost

#endif

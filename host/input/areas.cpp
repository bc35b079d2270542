// SPDX-License-Identifier: MIT
#include "host/input/areas.h"

#include <QStringList>

namespace fxhost {
namespace {

// By the host interface's names, which the driver takes.
const AreaShape kAreas[] = {
    {FX3U_AREA_X, Shape::Bit},   {FX3U_AREA_Y, Shape::Bit},      {FX3U_AREA_M, Shape::Bit},
    {FX3U_AREA_SM, Shape::Bit},  {FX3U_AREA_S, Shape::Bit},      {FX3U_AREA_T, Shape::Bit},
    {FX3U_AREA_C, Shape::Bit},   {FX3U_AREA_D, Shape::Word},     {FX3U_AREA_D_BIT, Shape::Bit},
    {FX3U_AREA_SD, Shape::Word}, {FX3U_AREA_R, Shape::Word},     {FX3U_AREA_TV, Shape::Word},
    {FX3U_AREA_CV, Shape::Word}, {FX3U_AREA_32CV, Shape::Dword},
};

}  // namespace

const AreaShape *FindAreaShape(const QString &name)
{
    for (const AreaShape &a : kAreas) {
        if (name == QLatin1String(a.name))
            return &a;
    }
    return nullptr;
}

const AreaShape *AreaPrefixOf(const QString &text)
{
    const AreaShape *best = nullptr;
    for (const AreaShape &a : kAreas) {
        const QLatin1String name(a.name);
        if (text.startsWith(name) && (!best || name.size() > int(qstrlen(best->name))))
            best = &a;
    }
    return best;
}

QString AreaNames()
{
    QStringList names;
    for (const AreaShape &a : kAreas)
        names << QLatin1String(a.name);
    return names.join(QLatin1Char(' '));
}

}  // namespace fxhost

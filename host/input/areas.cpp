#include "host/input/areas.h"

#include <QStringList>

namespace fxhost {
namespace {

const AreaShape kAreas[] = {
    {"X", Shape::Bit},     {"Y", Shape::Bit},      {"M", Shape::Bit},  {"SM", Shape::Bit},
    {"S", Shape::Bit},     {"T", Shape::Bit},      {"C", Shape::Bit},  {"D", Shape::Word},
    {"D_bit", Shape::Bit}, {"SD", Shape::Word},    {"R", Shape::Word}, {"TV", Shape::Word},
    {"CV", Shape::Word},   {"32CV", Shape::Dword},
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

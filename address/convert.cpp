// SPDX-License-Identifier: MIT
// AddrStringToInt: address text to address number.
#include "address/catalogue.h"
#include "address/texts.h"
#include "fx3u_driver.h"

#include <QStringList>
#include <QtGlobal>

#include <climits>

namespace fx {
namespace {

// Conversions are done in 64 bits and clamped, so that a text far outside the
// int range ends as a number that validation rejects instead of overflowing.
int ClampToInt(qint64 v)
{
    return static_cast<int>(qBound(qint64(INT_MIN), v, qint64(INT_MAX)));
}

// One number in the given radix, minus the area's offset; a text that does
// not parse gives -1 shifted by the offset as well.
qint64 NumberValue(const QString &text, int radix, int offset)
{
    bool ok = false;
    const int v = text.toInt(&ok, radix);
    return (ok ? qint64(v) : qint64(-1)) - offset;
}

// register.bit: exactly one point, a decimal register and a decimal bit 0..15
// written in at most two characters (5 and 05, not 005).
qint64 RegisterBitValue(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return -1;
    bool ok = false;
    const int reg = parts[0].toInt(&ok, 10);
    if (!ok)
        return -1;
    const int bit = parts[1].toInt(&ok, 10);
    if (!ok || bit < 0 || bit > 15 || parts[1].size() > 2)
        return -1;
    return qint64(reg) * 16 + bit;
}

}  // namespace
}  // namespace fx

int fx::AddressNumber(const QString &area, const QString &address)
{
    // No exception leaves the library (out of memory at worst).
    try {
        const fx::AreaInfo *info = fx::FindArea(area);
        if (!info)  // names outside the catalogue read as decimal
            return fx::ClampToInt(fx::NumberValue(address, 10, 0));
        if (info->textForm == fx::TextForm::RegisterBit)
            return fx::ClampToInt(fx::RegisterBitValue(address));
        return fx::ClampToInt(fx::NumberValue(address, info->radix, info->offset));
    } catch (...) {
        return 0;
    }
}

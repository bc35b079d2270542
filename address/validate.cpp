// SPDX-License-Identifier: MIT
// CheckAddrCorrect: is an address text valid for an area and an address kind.
#include "address/catalogue.h"
#include "address/messages.h"
#include "address/texts.h"
#include "fx3u_driver.h"

#include <QtGlobal>

namespace fx {
namespace {

// Names outside the catalogue are taken for word areas.
int ExpectedKind(const AreaInfo *info)
{
    return static_cast<int>(info ? info->addressKind : AddressKind::Word);
}

// The address itself and the length - 1 numbers after it lie in the area;
// 64-bit so that a huge length cannot wrap, and the address must lie in the
// area even when the length is zero or negative.
bool LiesInside(const AreaInfo &info, int number, int length)
{
    const qint64 end = qint64(number) + length;
    return number >= 0 && number < info.size && end <= info.size;
}

}  // namespace
}  // namespace fx

QString fx::CheckAddress(const QString &area, const QString &address, int *value, int length,
                         int language, int kind)
{
    // No exception leaves the library (out of memory at worst).
    try {
        const fx::AreaInfo *info = fx::FindArea(area);
        if (kind != fx::ExpectedKind(info))
            return fx::Message(fx::kKindMismatch, language);
        if (address.isEmpty())
            return fx::Message(fx::kEmptyAddress, language);
        if (address.contains(QLatin1Char(' ')))
            return fx::Message(fx::kAddressHasSpace, language);

        const int number = fx::AddressNumber(area, address);
        if (value)
            *value = number;
        if (!info)
            return fx::Message(fx::kNoSuchArea, language);
        if (fx::LiesInside(*info, number, length))
            return fx::NoMessage();
        return fx::Message({info->formatZh, info->formatEn}, language);
    } catch (...) {
        return QString();
    }
}

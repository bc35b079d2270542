// SPDX-License-Identifier: MIT
#include "vars/writerecords.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fx {

QString DecimalText(int value)
{
    // Digits from the last, in 64 bits so that INT_MIN has a magnitude.
    QChar digits[12];
    int at = 12;
    int64_t rest = value < 0 ? -int64_t(value) : int64_t(value);
    // The body runs before the test so that 0 still yields one digit.
    do {
        digits[--at] = QChar(static_cast<char16_t>(u'0' + rest % 10));
        rest /= 10;
    } while (rest > 0);
    if (value < 0)
        digits[--at] = QChar(u'-');
    return QString(digits + at, 12 - at);
}

QString AddressTexts::textOf(int address)
{
    Slot &s = kept[static_cast<unsigned>(address) % kSlots];
    // The null test matters for address 0, which a fresh slot already holds. Addresses 16 apart
    // evict each other.
    if (s.text.isNull() || s.address != address) {
        s.address = address;
        s.text = DecimalText(address);
    }
    return s.text;
}

VarInfo WriteRecord(const ComInfo &info, const QString &area, QString addrText, int station)
{
    VarInfo v {};
    v.opKind = FX3U_OP_WRITE;
    v.hostParamA = info.hostParamA;
    v.hostParamB = info.hostParamB;
    // Copied into a temporary and moved in: Qt's copy constructors are
    // inline, its assignments are not.
    v.area = QString(area);
    v.addrText = std::move(addrText);
    v.station = info.stationPerVar != 0 ? station : info.defaultStation;
    return v;
}

QByteArray ValueBytes(const QByteArray &values, int64_t from, int size)
{
    // The host's own bytes when they are exactly the record's: shared, not copied.
    if (from == 0 && size == values.size())
        return values;
    QByteArray bytes(size, '\0');
    // Negative when from lies past the end, hence the clamp to 0. With 3 value bytes, from 2 and
    // size 2, one byte is copied and the second stays 0.
    const int64_t there = std::clamp<int64_t>(values.size() - from, 0, size);
    if (there > 0)
        std::memcpy(bytes.data(), values.constData() + from, static_cast<size_t>(there));
    return bytes;
}

bool InsideArea(WriteKind kind, Area area, int64_t &first, int64_t &count)
{
    const AreaInfo *info = FindArea(area);
    if (!info)
        return false;
    if (kind != WriteKind::Counters)
        return ClipToRange(first, count, info->size);
    const int64_t from = first;
    // Rounded up, so an odd last word still claims its counter.
    int64_t counters = (count + 1) / 2;
    if (!ClipToRange(first, counters, info->size))
        return false;
    // From counter -1 with 5 words, 3 counters clip to 2 from counter 0, leaving min(5 - 2, 4) = 3
    // words.
    count = std::min(count - 2 * (first - from), 2 * counters);
    return true;
}

WriteKind WriteKindOf(Area area)
{
    if (area == Area::X || area == Area::None)
        return WriteKind::None;
    if (IsBitArea(area) || area == Area::D_bit)
        return WriteKind::PerBit;
    return area == Area::C32 ? WriteKind::Counters : WriteKind::Words;
}

}  // namespace fx

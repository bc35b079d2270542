// SPDX-License-Identifier: MIT
#include "host/input/devicetext.h"

#include <limits>

namespace fxhost {
namespace {

struct ValueRange {
    Shape shape;
    qint64 low;
    qint64 high;
};

// Negative words and counters are their two's complement.
const ValueRange kValueRanges[] = {
    {Shape::Bit, 0, 1},
    {Shape::Word, -32768, 65535},
    {Shape::Dword, std::numeric_limits<qint32>::min(), std::numeric_limits<quint32>::max()},
};

const ValueRange &RangeOf(Shape shape)
{
    for (const ValueRange &r : kValueRanges) {
        if (r.shape == shape)
            return r;
    }
    return kValueRanges[0];
}

bool ParseCount(const QString &text, int *count)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (!ok || n < 1)
        return false;
    *count = n;
    return true;
}

bool ParseValue(const QString &text, qint64 *value)
{
    QString digits = text.trimmed();
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    const bool hex = digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    if (hex)
        digits.remove(0, 2);
    if (digits.isEmpty() || digits.startsWith(QLatin1Char('+'))
        || digits.startsWith(QLatin1Char('-')))
        return false;
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok, hex ? 16 : 10);
    if (!ok)
        return false;
    *value = negative ? -v : v;
    return true;
}

}  // namespace

bool ParseDeviceText(const QString &text, DeviceText *out, QString *error)
{
    const AreaShape *area = AreaPrefixOf(text);
    if (!area) {
        *error =
            QStringLiteral("%1: no memory area of that name (areas: %2)").arg(text, AreaNames());
        return false;
    }
    DeviceText d;
    d.text = text;
    d.area = QLatin1String(area->name);
    d.shape = area->shape;
    QString rest = text.mid(d.area.size());
    const int colon = rest.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (!ParseCount(rest.mid(colon + 1), &d.count)) {
            *error =
                QStringLiteral("%1: the count after ':' must be a number of 1 or more").arg(text);
            return false;
        }
        rest.truncate(colon);
    }
    d.address = rest;
    *out = d;
    return true;
}

bool ParseWriteText(const QString &text, WriteText *out, QString *error)
{
    const int eq = text.indexOf(QLatin1Char('='));
    if (eq < 0) {
        *error = QStringLiteral("%1: a write is DEVICE=VALUE, e.g. D100=1234").arg(text);
        return false;
    }
    WriteText w;
    if (!ParseDeviceText(text.left(eq), &w.device, error))
        return false;
    if (w.device.text.contains(QLatin1Char(':'))) {
        *error = QStringLiteral("%1: a write sets one element; leave out the count").arg(text);
        return false;
    }
    const ValueRange &range = RangeOf(w.device.shape);
    if (!ParseValue(text.mid(eq + 1), &w.value) || w.value < range.low || w.value > range.high) {
        *error = QStringLiteral("%1: the value must be a number from %2 to %3")
                     .arg(text)
                     .arg(range.low)
                     .arg(range.high);
        return false;
    }
    *out = w;
    return true;
}

}  // namespace fxhost

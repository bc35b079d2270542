// SPDX-License-Identifier: MIT
// AddrMutilCopy: the addresses of successive copies of a variable.
#include "address/catalogue.h"
#include "address/messages.h"
#include "address/texts.h"
#include "fx3u_driver.h"

#include <QtGlobal>

#include <climits>

namespace fx {
namespace {

// Copies are numbered as the user writes them (SM 8000..8255, 32CV 200..255),
// so the first number past the end is offset + size.
qint64 WrittenLimit(const AreaInfo &info)
{
    return qint64(info.offset) + info.size;
}

// Numbers are written unsigned, as the editor has always shown them; a D_bit
// number is register (number / 16) and two-digit bit (number % 16).
QString CopyText(const AreaInfo &info, int number)
{
    if (info.textForm == TextForm::RegisterBit)
        return QString::asprintf("%u.%02u", static_cast<unsigned>(number / 16),
                                 static_cast<unsigned>(number % 16));
    if (info.radix == 8)
        return QString::asprintf("%o", static_cast<unsigned>(number));
    return QString::asprintf("%u", static_cast<unsigned>(number));
}

// A copy lies before the end unless it reached the limit; one whose number
// left the int range (downwards) counts as past the end as well.
bool BeforeEnd(qint64 number, qint64 limit)
{
    return number < limit && number >= INT_MIN;
}

}  // namespace
}  // namespace fx

QString fx::CopyAddresses(const QString &area, int start, int count, int step,
                          QList<QString> &texts, QVector<int> &numbers, int language)
{
    // No exception leaves the library (out of memory at worst).
    try {
        texts.clear();
        numbers.clear();
        const fx::AreaInfo *info = fx::FindArea(area);
        if (!info)
            return fx::NoMessage();

        const qint64 limit = fx::WrittenLimit(*info);
        bool pastEnd = false;
        // No more copies than the area has addresses: more could only repeat
        // its last address, and a host count must not exhaust memory.
        const qint64 copies = qMin<qint64>(count, info->size);
        // k <= INT_MAX and |step| <= 2^31: start + k * step fits in 64 bits.
        for (qint64 k = 1; k <= copies; ++k) {
            const qint64 number = qint64(start) + k * step;
            if (fx::BeforeEnd(number, limit)) {
                texts.append(fx::CopyText(*info, static_cast<int>(number)));
                numbers.append(static_cast<int>(number));
            } else {
                texts.append(QString::fromLatin1(info->lastText));
                numbers.append(static_cast<int>(limit));
                pastEnd = true;
            }
        }
        return pastEnd ? fx::Message(fx::kCopyPastEnd, language) : fx::NoMessage();
    } catch (...) {
        texts.clear();
        numbers.clear();
        return QString();
    }
}

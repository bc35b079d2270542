// SPDX-License-Identifier: MIT
// Arbitrary address texts through the three address functions. Besides not
// crashing (and no signed overflow under UBSan), an address that validation
// accepts must lie inside its area.
#include "address/catalogue.h"
#include "fx3u_driver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const fx::AreaInfo *info = fx::FindArea(static_cast<fx::Area>(data[0] % (fx::kAreaCount + 1)));
    const QString area = QString::fromLatin1(info ? info->name : "Q");
    const int length = data[1] % 40;
    const int language = data[2] % 3;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 4),
                                           static_cast<int>(size - 4));

    AddrStringToInt(area, text);
    int value = -7;
    const int kind = static_cast<int>(info ? info->addressKind : fx::AddressKind::Word);
    const QString message = CheckAddrCorrect(area, text, &value, length, 1, kind);
    if (info && message.isEmpty() && (value < 0 || value + length > info->size))
        abort();
    CheckAddrCorrect(area, text, &value, length, language, data[3] % 3);

    QList<QString> texts;
    QVector<int> numbers;
    const int start = static_cast<int>(static_cast<uint32_t>(data[1]) << 24 | data[2] << 8
                                       | data[3]);
    const int step = static_cast<int>(static_cast<uint32_t>(data[3]) << 24 | data[1]);
    AddrMutilCopy(area, start, data[2] % 20, step, texts, numbers, language);
    if (texts.size() != numbers.size())
        abort();
    return 0;
}

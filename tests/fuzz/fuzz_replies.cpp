// Feeds arbitrary replies to the exchange loop: whatever the controller (or
// the line) sends, the driver must neither crash nor touch memory outside its
// records and image. The first bytes pick the variable; the rest is a
// sequence of replies, each prefixed by its length.
#include "address/catalogue.h"
#include "support/reset.h"

#include <cstddef>
#include <cstdint>

namespace {

const char *AreaName(uint8_t pick)
{
    const fx::AreaInfo *info = fx::FindArea(static_cast<fx::Area>(pick % (fx::kAreaCount + 1)));
    return info ? info->name : "Z";
}

int16_t Word(const uint8_t *p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    static ComInfo info;
    fxtest::ResetDriver();
    info = ComInfo{};
    info.blockSize = 1 + data[0] % 64;
    info.retryLimit = data[1] % 3;
    info.runMode = 2;
    SetComInfo(&info);

    const QString area = QString::fromLatin1(AreaName(data[2]));
    const int start = Word(data + 3);
    const int count = data[5] % 80;
    const QByteArray values(reinterpret_cast<const char *>(data), static_cast<int>(size));
    switch (data[6] % 3) {
    case 0: {
        QList<ReadVarItem> items;
        ReadVarItem item{};
        item.area = area;
        item.start = start;
        item.count = count;
        items.append(item);
        ReCreatReadVarList(items);
        break;
    }
    case 1: {
        VarInfo v{};
        v.area = area;
        v.start = start;
        v.count = count;
        AddListOnceReadVar(&v);
        break;
    }
    default:
        SetRegisterData(area, start, 0, values, count);
        break;
    }

    size_t at = 7;
    for (int turn = 0; turn < 64 && at < size; ++turn) {
        FrameInfo *request = ComCommunication();
        if (!request)
            break;
        const size_t n = data[at++] % 64;
        const size_t take = n < size - at ? n : size - at;
        QByteArray reply(reinterpret_cast<const char *>(data + at), static_cast<int>(take));
        at += take;
        DataCom(&reply);
    }
    QByteArray out;
    GetRegisterData(area, start, 0, out, count);
    fxtest::ResetDriver();
    return 0;
}

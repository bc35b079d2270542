// SPDX-License-Identifier: MIT
// The value exports: GetRegisterData reads the local image; SetRegisterData
// turns a host write into write records, or in local mode only changes the
// image.
#include "core/boundary.h"
#include "core/driver.h"
#include "core/writes.h"
#include "protocol/devicemap.h"
#include "vars/writerecords.h"

#include <QMutexLocker>
#include <algorithm>
#include <utility>

using fx::Area;
using fx::Driver;

namespace {

constexpr int kControllerMode = FX3U_RUN_MODE_CONTROLLER;

// Queues one write record unless the write list is full; whether to go on
// with the write's next record. While the link is down the scheduler leaves
// the image alone, so the host sees a queued write at once from here.
// Under listMutex.
bool Queue(Mitsubishi_FX3U_FX3G &d, VarInfo &&r, Area area, int &size)
{
    const bool down = d.linkFailed;
    const int start = r.start;
    const int count = r.count;
    const QByteArray data = down ? r.data : QByteArray();
    const bool queued = fx::AppendWriteRecord(d, std::move(r), area, size);
    if (queued && down)
        fx::ShowWriteInImage(d, area, start, data, count);
    return queued && size < FX3U_LIST_LIMIT;
}

}  // namespace

namespace fx {

void ShowWriteInImage(Mitsubishi_FX3U_FX3G &d, Area area, int start, const QByteArray &data,
                      int count)
{
    QMutexLocker lock(&d.imageMutex);
    ImageWrite(TargetOf(d.image, area), start, data, count);
}

}  // namespace fx

extern "C" {

int SetRegisterData(const QString &area, int address, int station, const QByteArray &values,
                    int count)
{
    return fx::Guarded<int>(0, [&]() -> int {
        Mitsubishi_FX3U_FX3G &d = Driver();
        if (!d.comInfo)
            return 0;
        const ComInfo &info = *d.comInfo;
        const Area resolved = fx::AreaFromName(area);
        if (info.runMode != kControllerMode) {
            fx::ShowWriteInImage(d, resolved, address, values, count);
            return 1;
        }

        const fx::WriteKind kind = fx::WriteKindOf(resolved);
        int64_t first = address;
        int64_t inside = count;
        if (kind == fx::WriteKind::None || !fx::InsideArea(kind, resolved, first, inside))
            return 0;
        int size = 0;
        // Never more words in one record than one write frame's byte count can say.
        const int per = std::min(info.blockSize, fx::kMaxWriteWords);
        // One pass of the lock for all the write's records; it guards the
        // kept address texts too.
        QMutexLocker lock(&d.listMutex);
        VarInfo record = fx::WriteRecord(info, area, d.addressTexts.textOf(address), station);
        fx::ForEachWriteRecord(std::move(record), kind, address, first, inside, values, per,
                               [&](VarInfo &&r) { return Queue(d, std::move(r), resolved, size); });
        return size;
    });
}

int GetRegisterData(const QString &area, int address, int, QByteArray &values, int count)
{
    return fx::Guarded<int>(0, [&]() -> int {
        // A read that starts before its area reads nothing, as a read block
        // does: the values of elements inside it would lie at positions as far
        // from 0 as the address is below it.
        if (address < 0)
            return 1;
        Mitsubishi_FX3U_FX3G &d = Driver();
        const fx::ImageTarget target = fx::TargetOf(d.image, fx::AreaFromName(area));
        QMutexLocker lock(&d.imageMutex);
        fx::ImageRead(values, target, address, count);
        return 1;
    });
}

}  // extern "C"

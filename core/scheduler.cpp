// SPDX-License-Identifier: MIT
// ComCommunication: the request in flight, or the next one. Writes come
// first, then one-shot reads, each at most five in a row, then one cyclic read.
#include "core/boundary.h"
#include "core/driver.h"
#include "core/exchange.h"
#include "core/writes.h"
#include "protocol/builders.h"
#include "vars/image.h"

#include <QMutexLocker>
#include <utility>

using fx::Driver;
using fx::ListKind;
using fx::PendingCallback;

namespace {

constexpr int kBurstLimit = 5;

// Tells the host how many frames the exchange queued has. An exchange of no
// frame leaves the counters as they are.
void SetFrameCounters(Mitsubishi_FX3U_FX3G &d, int frames)
{
    if (frames == 0)
        return;
    d.comInfo->framesPerExchange = frames;
    d.comInfo->framesDone = 0;
}

// The write's frames go out; while the link is healthy the image shows the
// part that went out at once. The head's record moves into its frames for
// the time they are in flight (see TakeGoodReply).
void QueueWrite(Mitsubishi_FX3U_FX3G &d)
{
    fx::ExchangeFrames &frames = d.frameList.build();
    fx::WrittenPart shown;
    if (fx::BuildWriteFrames(std::move(d.writeVarList.head()), d.writeVarList.headArea(), frames,
                             shown)
        && !d.linkFailed)
        fx::ShowWriteInImage(d, frames.area, shown.start, shown.data, shown.count);
    SetFrameCounters(d, frames.count);
}

void QueueOnceRead(Mitsubishi_FX3U_FX3G &d)
{
    fx::ExchangeFrames &frames = d.frameList.build();
    const fx::Area area = d.onceReadVarList.headArea();
    fx::BuildReadFrames(d.onceReadVarList.head(), area, fx::ImageElements(area), frames);
    SetFrameCounters(d, frames.count);
}

// Built when the block entered the list.
void QueueCyclicRead(Mitsubishi_FX3U_FX3G &d)
{
    const fx::ExchangeFrames &frames = d.readVarList.headFrames();
    if (frames.count > 0)
        d.frameList.load(frames);
    SetFrameCounters(d, frames.count);
}

// Builds the head of the list whose turn it is. False when no list may be
// served, which ends a pass.
bool ServeNextList(Mitsubishi_FX3U_FX3G &d)
{
    if (!d.writeVarList.isEmpty() && d.writeBurst < kBurstLimit) {
        d.curListKind = ListKind::Write;
        QueueWrite(d);
        ++d.writeBurst;
    } else if (!d.onceReadVarList.isEmpty() && d.onceBurst < kBurstLimit) {
        d.curListKind = ListKind::Once;
        QueueOnceRead(d);
        ++d.onceBurst;
    } else if (!d.readVarList.isEmpty()) {
        d.curListKind = ListKind::Read;
        QueueCyclicRead(d);
        d.writeBurst = 0;
        d.onceBurst = 0;
    } else {
        d.writeBurst = 0;
        d.onceBurst = 0;
        d.comInfo->cycleDone = 1;
        return false;
    }
    return true;
}

}  // namespace

extern "C" FrameInfo *ComCommunication()
{
    return fx::Guarded<FrameInfo *>(nullptr, [&]() -> FrameInfo * {
        Mitsubishi_FX3U_FX3G &d = Driver();
        if (!d.comInfo)
            return nullptr;
        // A retry, or the second frame of a two-frame exchange.
        if (!d.frameList.isEmpty())
            return &d.frameList.head();

        PendingCallback call;
        {
            QMutexLocker lock(&d.listMutex);
            // A record that no frame can be built for must not hold up the
            // records behind it: it is given up (a cyclic read goes to the end).
            if (ServeNextList(d) && d.frameList.isEmpty())
                call = fx::AdvanceList(d, d.curListKind, fx::CallbackStatus::GivenUp);
        }
        fx::RunCallback(d, call);
        return d.frameList.isEmpty() ? nullptr : &d.frameList.head();
    });
}

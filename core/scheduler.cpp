// ComCommunication: the request in flight, or the next one. Writes come
// first, then one-shot reads, each at most five in a row, then one cyclic read.
#include "core/boundary.h"
#include "core/driver.h"
#include "core/exchange.h"
#include "core/writes.h"
#include "protocol/builders.h"

#include <QMutexLocker>
#include <utility>

using fx::Driver;
using fx::ListKind;
using fx::PendingCallback;

namespace {

constexpr int kBurstLimit = 5;

// Queues the frames of one exchange and tells the host how many it has.
// An exchange of no frame leaves the counters as they are.
template <typename Frames> void QueueExchange(Mitsubishi_FX3U_FX3G &d, Frames &&frames)
{
    const int count = frames.count;
    if (count == 0)
        return;
    d.frameList.load(std::forward<Frames>(frames));
    d.comInfo->framesPerExchange = count;
    d.comInfo->framesDone = 0;
}

// The write's frames go out; while the link is healthy the image shows the
// part that went out at once.
void QueueWrite(Mitsubishi_FX3U_FX3G &d)
{
    fx::WriteExchange write = fx::MakeWriteFrames(d.writeVarList.head(), d.writeVarList.headArea());
    if (write.showsInImage && !d.linkFailed)
        fx::ShowWriteInImage(d, write.exchange.area, write.shown.start, write.shown.data,
                             write.shown.count);
    QueueExchange(d, std::move(write.exchange));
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
        QueueExchange(d,
                      fx::MakeReadFrames(d.onceReadVarList.head(), d.onceReadVarList.headArea()));
        ++d.onceBurst;
    } else if (!d.readVarList.isEmpty()) {
        d.curListKind = ListKind::Read;
        // Built when the block entered the list.
        QueueExchange(d, d.readVarList.headFrames());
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

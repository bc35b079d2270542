// ComCommunication: the request in flight, or the next one. Writes come
// first, then one-shot reads, each at most five in a row, then one cyclic read.
#include "core/boundary.h"
#include "core/driver.h"
#include "core/exchange.h"
#include "protocol/builders.h"

#include <QMutexLocker>

using fx::Driver;
using fx::PendingCallback;

namespace {

constexpr int kBurstLimit = 5;

// Builds the head of the list whose turn it is. False when no list may be
// served, which ends a pass.
bool ServeNextList(Mitsubishi_FX3U_FX3G &d)
{
    if (!d.writeVarList.isEmpty() && d.writeBurst < kBurstLimit) {
        d.curListKind = kWriteList;
        fx::MakeWriteFrames(d, d.writeVarList.head());
        ++d.writeBurst;
    } else if (!d.onceReadVarList.isEmpty() && d.onceBurst < kBurstLimit) {
        d.curListKind = kOnceList;
        fx::MakeReadFrames(d, d.onceReadVarList.head());
        ++d.onceBurst;
    } else if (!d.readVarList.isEmpty()) {
        d.curListKind = kReadList;
        fx::MakeReadFrames(d, d.readVarList.head());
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
                call = fx::AdvanceList(d, d.curListKind, fx::kGivenUp);
        }
        fx::RunCallback(d, call);
        return d.frameList.isEmpty() ? nullptr : &d.frameList.head();
    });
}

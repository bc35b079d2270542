// SPDX-License-Identifier: MIT
// DataCom: the reply to the request in flight, the retry budget, and moving
// on once the variable's exchange has ended.
#include "core/boundary.h"
#include "core/driver.h"
#include "core/exchange.h"

#include <QMutexLocker>

using fx::Driver;
using fx::PendingCallback;

namespace {

// A write's record travels in its last frame. When the host's frame counters
// say the exchange goes on after its frames ran out, the record goes back to
// the head of the write list, which is then built and sent again as it was.
void ReturnWriteRecord(Mitsubishi_FX3U_FX3G &d)
{
    if (!d.writeVarList.isEmpty())
        d.writeVarList.head() = d.frameList.lastItem();
}

// A good reply. The exchange ends with the last frame of its variable;
// a pass over the read list is counted under listMutex, which
// ReCreatReadVarList holds when it resets the pass.
int TakeGoodReply(Mitsubishi_FX3U_FX3G &d)
{
    ComInfo &info = *d.comInfo;
    // No order with other memory is needed: a plain store, not a locked one.
    d.linkFailed.store(false, std::memory_order_release);
    // Every request gets its whole retry budget.
    info.failCount = 0;
    d.frameList.removeHead();
    ++info.framesDone;
    const bool finished = info.framesDone >= info.framesPerExchange;

    PendingCallback call;
    {
        QMutexLocker lock(&d.listMutex);
        if (finished && info.cycleDone == 0 && ++d.successCount > d.readVarList.size()) {
            d.successCount = 0;
            info.cycleDone = 1;
        }
        if (finished)
            call = fx::AdvanceList(d, d.curListKind, fx::CallbackStatus::Finished);
        else if (d.frameList.isEmpty() && d.curListKind == fx::ListKind::Write)
            ReturnWriteRecord(d);
    }
    fx::RunCallback(d, call);
    return fx::kGoodReply;
}

// A failed reply: sent again while the retry budget lasts, else given up
// with every frame of its exchange.
int TakeFailedReply(Mitsubishi_FX3U_FX3G &d, int code)
{
    ComInfo &info = *d.comInfo;
    PendingCallback call;
    bool givenUp = false;
    {
        QMutexLocker lock(&d.listMutex);
        d.successCount = 0;
        info.cycleDone = 0;
        givenUp = ++info.failCount > info.retryLimit;
        if (givenUp) {
            info.failCount = 0;
            d.frameList.clear();
            d.linkFailed = true;
            call = fx::AdvanceList(d, d.curListKind, fx::CallbackStatus::GivenUp);
        }
    }
    fx::RunCallback(d, call);
    return givenUp ? code : fx::kRetry;
}

}  // namespace

extern "C" int DataCom(QByteArray *reply)
{
    return fx::Guarded<int>(int(fx::kRetry), [&]() -> int {
        Mitsubishi_FX3U_FX3G &d = Driver();
        // Nothing in flight, or no settings record: nothing changes.
        if (d.frameList.isEmpty() || !d.comInfo)
            return fx::kRetry;
        static const QByteArray none;
        const QByteArray &bytes = reply ? *reply : none;
        const int code = fx::CheckReply(d, bytes, static_cast<int>(bytes.size()));
        return code == fx::kGoodReply ? TakeGoodReply(d) : TakeFailedReply(d, code);
    });
}

// Moving on in the variable lists when an exchange has ended, and telling the
// host about finished writes and one-shot reads.
#include "core/driver.h"
#include "core/exchange.h"

namespace fx {
namespace {

bool SameHostVariable(const VarInfo &a, const VarInfo &b)
{
    return a.hostCode == b.hostCode && a.hostId == b.hostId;
}

// Reports the head, then removes it.
PendingCallback FinishHead(const Mitsubishi_FX3U_FX3G &d, RecordList<VarInfo> &list, int status)
{
    if (list.isEmpty())
        return {};
    const PendingCallback call = Notify(d, list, status);
    list.removeHead();
    return call;
}

}  // namespace

PendingCallback Notify(const Mitsubishi_FX3U_FX3G &d, const RecordList<VarInfo> &list, int status)
{
    const VarInfo &h = list.head();
    // A variable cut into several blocks is reported once, with its last one.
    if (list.any(1, [&](const VarInfo &e) { return SameHostVariable(e, h); }))
        return {};
    return {d.callback, h.hostCode, h.hostId, status};
}

PendingCallback AdvanceList(Mitsubishi_FX3U_FX3G &d, int kind, int status)
{
    switch (kind) {
    case kWriteList:
        return FinishHead(d, d.writeVarList, status);
    case kOnceList:
        return FinishHead(d, d.onceReadVarList, status);
    case kReadList:
        // A cyclic read is never removed; the list rotates.
        if (!d.readVarList.isEmpty())
            d.readVarList.rotateHead();
        return {};
    default:
        return {};
    }
}

void RunCallback(const Mitsubishi_FX3U_FX3G &d, const PendingCallback &call)
{
    if (call.fn)
        call.fn(d.comInfo->hostTag, call.hostCode, call.hostId, call.status);
}

}  // namespace fx

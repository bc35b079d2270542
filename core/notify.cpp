// Moving on in the variable lists when an exchange has ended, and telling the
// host about finished writes and one-shot reads.
#include "core/driver.h"
#include "core/exchange.h"

namespace fx {
namespace {

// Reports the head, then removes it.
PendingCallback FinishHead(const Mitsubishi_FX3U_FX3G &d, RecordList<VarInfo> &list,
                           GivenUpParts &parts, int status)
{
    if (list.isEmpty())
        return {};
    const PendingCallback call = Notify(d, list, parts, status);
    list.removeHead();
    return call;
}

}  // namespace

PendingCallback Notify(const Mitsubishi_FX3U_FX3G &d, const RecordList<VarInfo> &list,
                       GivenUpParts &parts, int status)
{
    const HostVariable h = HostVariableOf(list.head());
    // A variable cut into several records is reported once, with its last one.
    if (list.any(1, [&](const VarInfo &e) { return HostVariableOf(e) == h; })) {
        if (status == kGivenUp)
            parts.mark(h);
        return {};
    }
    const bool partGivenUp = parts.take(h);
    return {d.callback, h.hostCode, h.hostId, partGivenUp ? int(kGivenUp) : status};
}

PendingCallback AdvanceList(Mitsubishi_FX3U_FX3G &d, int kind, int status)
{
    switch (kind) {
    case kWriteList:
        return FinishHead(d, d.writeVarList, d.writeGivenUp, status);
    case kOnceList:
        return FinishHead(d, d.onceReadVarList, d.onceGivenUp, status);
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

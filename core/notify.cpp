// SPDX-License-Identifier: MIT
// Moving on in the variable lists when an exchange has ended, and telling the
// host about finished writes and one-shot reads.
#include "core/driver.h"
#include "core/exchange.h"

namespace fx {
namespace {

// Reports the head, then removes it.
PendingCallback FinishHead(const Mitsubishi_FX3U_FX3G &d, VarList &list, GivenUpParts &parts,
                           CallbackStatus status)
{
    if (list.isEmpty())
        return {};
    const PendingCallback call = Notify(d.callback, list, parts, status);
    list.removeHead();
    return call;
}

}  // namespace

PendingCallback Notify(CallBackFunc fn, const VarList &list, GivenUpParts &parts,
                       CallbackStatus status)
{
    const HostVariable h = HostVariableOf(list.head());
    // A variable cut into several records is reported once, with its last one.
    if (list.any(1, [&](const VarInfo &e) { return HostVariableOf(e) == h; })) {
        if (status == CallbackStatus::GivenUp)
            parts.mark(h);
        return {};
    }
    const bool partGivenUp = parts.take(h);
    return {fn, h.hostCode, h.hostId,
            static_cast<int>(partGivenUp ? CallbackStatus::GivenUp : status)};
}

PendingCallback AdvanceList(Mitsubishi_FX3U_FX3G &d, ListKind kind, CallbackStatus status)
{
    switch (kind) {
    case ListKind::Write:
        return FinishHead(d, d.writeVarList, d.writeGivenUp, status);
    case ListKind::Once:
        return FinishHead(d, d.onceReadVarList, d.onceGivenUp, status);
    case ListKind::Read:
        // A cyclic read is never removed; the list rotates.
        if (!d.readVarList.isEmpty())
            d.readVarList.rotateHead();
        return {};
    case ListKind::None:
        return {};
    }
    return {};
}

void RunCallback(const Mitsubishi_FX3U_FX3G &d, const PendingCallback &call)
{
    if (call.fn)
        call.fn(d.comInfo->hostTag, call.hostCode, call.hostId, call.status);
}

}  // namespace fx

// SPDX-License-Identifier: MIT
#include "host/program/servicestatus.h"

#include "host/views/valuerows.h"

namespace fxhost {

// Reduces the stream of live snapshots to one status message per change of link state, sent
// through the notifier.
QString ServiceStatusText(LinkState link, const QString &lineName)
{
    return QStringLiteral("link %1 on %2").arg(LinkName(link), lineName);
}

ServiceStatus::ServiceStatus(ServiceNotifier &notifier, const QString &lineName)
    : notifier_(notifier), lineName_(lineName)
{
}

void ServiceStatus::Snapshot(const LiveSnapshot &s)
{
    // Without told_, a first snapshot that is Connected would match toldLink_'s initial value and
    // go unsent.
    if (told_ && s.link == toldLink_)
        return;
    told_ = true;
    toldLink_ = s.link;
    notifier_.Status(ServiceStatusText(s.link, lineName_));
}

}  // namespace fxhost

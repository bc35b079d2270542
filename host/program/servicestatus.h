// SPDX-License-Identifier: MIT
// What the service manager is told of a live run: the link's state on the
// line, each time it changes (systemctl status shows it).
#ifndef FXHOST_SERVICESTATUS_H
#define FXHOST_SERVICESTATUS_H

#include "host/program/servicenotify.h"
#include "host/views/liveview.h"

namespace fxhost {

// On the exchange thread, as the snapshots are taken.
class ServiceStatus final : public LiveCompanion {
public:
    ServiceStatus(ServiceNotifier &notifier, const QString &lineName);

    void Snapshot(const LiveSnapshot &s) override;
    void BetweenSteps() override { }

private:
    ServiceNotifier &notifier_;
    QString lineName_;
    bool told_ = false;
    LinkState toldLink_ = LinkState::Connected;
};

// "link connected on /dev/ttyUSB0"
QString ServiceStatusText(LinkState link, const QString &lineName);

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
// --json: one object a line, for each write, each variable read once, and
// each pass of the live view with its statistics.
#ifndef FXHOST_JSONVIEW_H
#define FXHOST_JSONVIEW_H

#include "host/views/view.h"

#include <QJsonObject>

namespace fxhost {

class JsonView final : public View {
public:
    explicit JsonView(const ViewSetup &setup) : setup_(setup) { }

    void ShowWrite(const WriteJob &job, WriteOutcome outcome, const QString &report) override;
    void ShowReadings(const LiveSnapshot &s) override;
    bool StartLive(qint64) override { return false; }
    bool Draw(const LiveSnapshot &s) override;

private:
    QJsonObject Reading(const LiveSnapshot &s, int i) const;

    ViewSetup setup_;
};

}  // namespace fxhost

#endif

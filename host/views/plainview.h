// SPDX-License-Identifier: MIT
// Plain lines, for a pipe or a terminal that does not get the table: each
// write's report, then a block of value lines per pass, headed by the
// statistics.
#ifndef FXHOST_PLAINVIEW_H
#define FXHOST_PLAINVIEW_H

#include "host/views/output.h"
#include "host/views/view.h"

namespace fxhost {

class PlainView : public View {
public:
    explicit PlainView(const ViewSetup &setup) : setup_(setup) { }

    void ShowWrite(const WriteJob &job, WriteOutcome outcome, const QString &report) override;
    void ShowReadings(const LiveSnapshot &s) override;
    bool StartLive(qint64 nowUs) override;
    bool Draw(const LiveSnapshot &s) override;

protected:
    QVector<ValueRow> Rows(const LiveSnapshot &s) const;

    ViewSetup setup_;
    ScreenStats stats_;
};

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
// --csv: one table on stdout, a row per element, the header once; the
// writes' reports go to stderr so that the table stays whole.
#ifndef FXHOST_CSVVIEW_H
#define FXHOST_CSVVIEW_H

#include "host/views/view.h"

namespace fxhost {

class CsvView final : public View {
public:
    explicit CsvView(const ViewSetup &setup) : setup_(setup) { }

    void ShowWrite(const WriteJob &job, WriteOutcome outcome, const QString &report) override;
    void ShowReadings(const LiveSnapshot &s) override;
    bool StartLive(qint64) override { return false; }
    bool Draw(const LiveSnapshot &s) override;

private:
    void PrintRows(const LiveSnapshot &s);

    ViewSetup setup_;
    bool headerWritten_ = false;  // the view thread's own in the live view
};

}  // namespace fxhost

#endif

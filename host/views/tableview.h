// SPDX-License-Identifier: MIT
// The live table on a terminal, drawn over the previous screen and cut to
// the terminal's size. Writes and --once print as plain lines do.
#ifndef FXHOST_TABLEVIEW_H
#define FXHOST_TABLEVIEW_H

#include "host/views/plainview.h"

#include <memory>

namespace fxhost {

class TableView final : public PlainView {
public:
    explicit TableView(const ViewSetup &setup) : PlainView(setup) { }

    bool StartLive(qint64 nowUs) override;
    bool WantsScreen() override;
    bool Draw(const LiveSnapshot &s) override;

private:
    std::unique_ptr<ResizeWatch> resizes_;
    // The view thread's own: what the last screen showed.
    bool firstScreen_ = true;
    TerminalSize drawnSize_ {-1, -1};
};

}  // namespace fxhost

#endif

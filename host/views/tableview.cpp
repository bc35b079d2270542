// SPDX-License-Identifier: MIT
#include "host/views/tableview.h"

namespace fxhost {
namespace {

const char kClearScreen[] = "\x1b[2J";

}  // namespace

// A terminal shows the table at once, before the first values; its first
// screen has no rate yet.
bool TableView::StartLive(qint64)
{
    stats_.Start(0);
    resizes_.reset(new ResizeWatch);
    return true;
}

// A new size is drawn at the next quiet moment, not an interval later.
bool TableView::WantsScreen()
{
    return resizes_ && resizes_->Take();
}

bool TableView::Draw(const LiveSnapshot &s)
{
    const QStringList statsLines = stats_.LinesFor(s.stats, s.nowUs);
    // After a resize the terminal has rewrapped the old screen: start afresh.
    const TerminalSize size = TerminalSizeOf(fileno(setup_.out));
    if (firstScreen_ || size != drawnSize_)
        std::fputs(kClearScreen, setup_.out);
    firstScreen_ = false;
    drawnSize_ = size;
    std::fputs(qPrintable(FittedTableScreen(setup_.title, setup_.variables, s, statsLines, size)),
               setup_.out);
    std::fflush(setup_.out);
    return !std::ferror(setup_.out);
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
// The live output, drawn on a thread of its own: drawing a long table takes
// longer than a turnaround should, so the exchange loop only hands over a
// copy of what to show and goes on at once.
#ifndef FXHOST_LIVEVIEW_H
#define FXHOST_LIVEVIEW_H

#include "host/exchange/results.h"
#include "host/input/variables.h"

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

namespace fxhost {

// What one screen shows, as of nowUs: the value bytes, the state and the
// last good read of each variable, in the order of the variables, taken on
// the exchange thread. The view's thread only turns them into text; it never
// calls the driver. A variable that is not current keeps the bytes of its
// last good read.
struct LiveSnapshot {
    QVector<QByteArray> values;
    QVector<VarState> states;
    QVector<qint64> readUs;  // on the loop's clock; -1: never read well
    LinkState link = LinkState::Connected;
    ExchangeStats stats;
    QStringList notes;
    qint64 nowUs = 0;
};

// Work beside the live output on the exchange thread (a web view): it must
// not wait, so that the line is never held up by it.
class LiveCompanion {
public:
    virtual ~LiveCompanion() = default;
    // Each screen's snapshot, as it is taken.
    virtual void Snapshot(const LiveSnapshot &s) = 0;
    // Between two steps of the exchange loop.
    virtual void BetweenSteps() = 0;
};

class LiveView {
public:
    // draw runs on the view's thread and returns false when nobody reads the
    // output any more.
    explicit LiveView(std::function<bool(const LiveSnapshot &)> draw);
    ~LiveView();  // draws what is still waiting, then ends the thread
    LiveView(const LiveView &) = delete;
    LiveView &operator=(const LiveView &) = delete;

    // Replaces a snapshot not drawn yet: only the latest is worth showing.
    void Show(LiveSnapshot snapshot);
    bool OutputClosed() const { return closed_; }

private:
    void Run();

    std::function<bool(const LiveSnapshot &)> draw_;
    std::mutex mutex_;
    std::condition_variable wake_;
    LiveSnapshot pending_;
    bool hasPending_ = false;
    bool ending_ = false;
    std::atomic<bool> closed_ {false};
    std::thread thread_;
};

// A terminal's size in character cells, 0 where it is not known (not a
// terminal, or a pseudo-terminal that nobody gave a size): nothing is cut then.
struct TerminalSize {
    int rows = 0;
    int columns = 0;
    bool operator==(const TerminalSize &o) const { return rows == o.rows && columns == o.columns; }
    bool operator!=(const TerminalSize &o) const { return !(*this == o); }
};

TerminalSize TerminalSizeOf(int fd);

// What of the table a screen of `height` lines shows. The title, the header
// and the statistics are always there; table rows and notes share the rest,
// each a line to summarise what of it does not fit. Notes are few (the line
// speed, writes, unreadable variables): they take what the rows leave, and
// at least half when both are too long. A screen too short even for the
// fixed lines and the summaries shows those and nothing else.
struct ScreenFit {
    int rows = 0;
    bool moreRows = false;  // a line "... N more" after the rows shown
    int notes = 0;
    bool moreNotes = false;
};

ScreenFit FitScreen(int height, int rowCount, int statsLines, int noteCount);

// "... 4,962 more, 3 given up, 2 not current": the rows left out, and how
// many of them are given up or not current, so that a fault below the
// screen's edge is not hidden.
QString MoreRowsLine(qint64 hidden, qint64 givenUp, qint64 notCurrent = 0);

// The live table screen as it fits `size`: the first rows that fit, and only
// their texts are made, however long the list.
QString FittedTableScreen(const QString &title, const QVector<Variable> &variables,
                          const LiveSnapshot &s, const QStringList &stats, TerminalSize size);

// Notes a change of the terminal's size (SIGWINCH) while an instance lives;
// the handler only sets a flag. One instance at a time.
class ResizeWatch {
public:
    ResizeWatch();
    ~ResizeWatch();  // the previous handling of SIGWINCH again
    ResizeWatch(const ResizeWatch &) = delete;
    ResizeWatch &operator=(const ResizeWatch &) = delete;

    // Whether the terminal changed size since the last call.
    bool Take();

private:
    struct sigaction previous_ { };
};

}  // namespace fxhost

#endif

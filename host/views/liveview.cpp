// SPDX-License-Identifier: MIT
#include "host/views/liveview.h"

#include "host/views/output.h"
#include "host/views/valuerows.h"

#include <climits>
#include <sys/ioctl.h>

namespace fxhost {
namespace {

// Above the rows: the title, a blank line and the header; below them a blank
// line before the statistics; and the line the cursor rests on after the
// last one, which must be on the screen too or it scrolls by one.
constexpr int kLinesAroundRows = 5;

// The handler may touch nothing but a lock-free atomic.
std::atomic<int> resized {0};
static_assert(std::atomic<int>::is_always_lock_free, "SIGWINCH needs a lock-free flag");

void NoteResize(int)
{
    resized.store(1, std::memory_order_relaxed);
}

// 4962 -> "4,962": a count of thousands of rows is read at a glance.
QString Grouped(qint64 n)
{
    QString digits = QString::number(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

}  // namespace

TerminalSize TerminalSizeOf(int fd)
{
    winsize w {};
    if (ioctl(fd, TIOCGWINSZ, &w) != 0)
        return TerminalSize();
    return {int(w.ws_row), int(w.ws_col)};
}

ScreenFit FitScreen(int height, int rowCount, int statsLines, int noteCount)
{
    ScreenFit fit;
    const int room = height - kLinesAroundRows - statsLines;
    if (height <= 0 || rowCount + noteCount <= room) {
        fit.rows = rowCount;
        fit.notes = noteCount;
        return fit;
    }
    const int space = qMax(room, 0);
    const int noteLines = qMin(noteCount, qMax(space / 2, space - rowCount));
    fit.moreNotes = noteLines < noteCount;
    fit.notes = fit.moreNotes ? qMax(noteLines - 1, 0) : noteCount;
    const int rowLines = space - fit.notes - (fit.moreNotes ? 1 : 0);
    fit.moreRows = rowLines < rowCount;
    fit.rows = fit.moreRows ? qMax(rowLines - 1, 0) : rowCount;
    return fit;
}

QString MoreRowsLine(qint64 hidden, qint64 givenUp, qint64 notCurrent)
{
    QString line = QStringLiteral("... %1 more").arg(Grouped(hidden));
    if (givenUp > 0)
        line += QStringLiteral(", %1 given up").arg(Grouped(givenUp));
    if (notCurrent > 0)
        line += QStringLiteral(", %1 not current").arg(Grouped(notCurrent));
    return line;
}

QString FittedTableScreen(const QString &title, const QVector<Variable> &variables,
                          const LiveSnapshot &s, const QStringList &stats, TerminalSize size)
{
    qint64 rowCount = 0;
    for (const Variable &v : variables)
        rowCount += RowCountOf(v);
    const ScreenFit fit = FitScreen(size.rows, int(qMin<qint64>(rowCount, INT_MAX)),
                                    int(stats.size()), int(s.notes.size()));
    QVector<ValueRow> rows;
    qint64 givenUp = 0, notCurrent = 0;
    for (int i = 0; i < variables.size(); ++i) {
        const int count = RowCountOf(variables[i]);
        const int shown = qBound(0, fit.rows - rows.size(), count);
        if (shown > 0)
            rows +=
                RowsOf(variables[i], s.values[i], s.states[i], s.readUs.value(i, -1)).mid(0, shown);
        if (shown < count && s.states[i] == VarState::GivenUp)
            givenUp += count - shown;
        if (shown < count && s.states[i] == VarState::NotCurrent)
            notCurrent += count - shown;
    }
    QStringList notes = s.notes.mid(0, fit.notes);
    if (fit.moreNotes)
        notes << QStringLiteral("... %1 more notes").arg(Grouped(s.notes.size() - fit.notes));
    const QString more = fit.moreRows ? MoreRowsLine(rowCount - rows.size(), givenUp, notCurrent)
                                      : QString();
    return TableScreen(title, rows, stats, notes, more, size.columns);
}

ResizeWatch::ResizeWatch()
{
    struct sigaction action { };
    action.sa_handler = NoteResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previous_);
}

ResizeWatch::~ResizeWatch()
{
    sigaction(SIGWINCH, &previous_, nullptr);
}

bool ResizeWatch::Take()
{
    return resized.exchange(0, std::memory_order_relaxed) != 0;
}

LiveView::LiveView(std::function<bool(const LiveSnapshot &)> draw) : draw_(std::move(draw))
{
    thread_ = std::thread([this] { Run(); });
}

LiveView::~LiveView()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LiveView::Show(LiveSnapshot snapshot)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = std::move(snapshot);
        hasPending_ = true;
    }
    wake_.notify_one();
}

void LiveView::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return hasPending_ || ending_; });
        if (!hasPending_)
            return;
        const LiveSnapshot snapshot = std::move(pending_);
        pending_ = LiveSnapshot();
        hasPending_ = false;
        lock.unlock();
        if (!closed_ && !draw_(snapshot))
            closed_ = true;
        lock.lock();
    }
}

}  // namespace fxhost

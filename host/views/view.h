// SPDX-License-Identifier: MIT
// A run's output in one format, behind one interface: the runner says what
// happened and never knows how it is shown. Another view (a web page, say)
// is one more implementation and one more case in MakeView.
#ifndef FXHOST_VIEW_H
#define FXHOST_VIEW_H

#include "host/exchange/writes.h"
#include "host/input/variables.h"
#include "host/views/liveview.h"

#include <QString>
#include <QVector>

#include <cstdio>
#include <memory>

namespace fxhost {

class View {
public:
    virtual ~View() = default;
    // A write's outcome, as soon as it is known, with its report line.
    virtual void ShowWrite(const WriteJob &job, WriteOutcome outcome, const QString &report) = 0;
    // --once: every variable as it was read.
    virtual void ShowReadings(const LiveSnapshot &s) = 0;
    // The live view begins at nowUs, before its thread starts. True when it
    // shows a screen at once, before any value is read.
    virtual bool StartLive(qint64 nowUs) = 0;
    // Between two steps, on the exchange thread: whether a screen is wanted
    // now rather than an interval later (the terminal changed its size).
    virtual bool WantsScreen() { return false; }
    // One screen or pass of the live view, on its thread; false when nobody
    // reads the output any more.
    virtual bool Draw(const LiveSnapshot &s) = 0;
};

// What every view of a run is given. The variables are the runner's, in
// the order of the snapshots' values, and outlive the view.
struct ViewSetup {
    const QVector<Variable> &variables;
    FILE *out;
    FILE *err;
    QString title;  // the live table's first line
    qint64 startUs;  // times in JSON and CSV count from here
    qint64 toEpochUs = 0;  // a clock reading plus this is a wall-clock time
};

enum class Format { Text, Json, Csv };

// Text is the live table when `table` (a terminal), plain lines otherwise.
std::unique_ptr<View> MakeView(Format format, bool table, const ViewSetup &setup);

}  // namespace fxhost

#endif

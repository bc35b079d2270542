// SPDX-License-Identifier: MIT
// What fxhost does with the link once it is up: the writes, then one read of
// every variable (--once) or a live view until it is stopped.
#ifndef FXHOST_RUNNER_H
#define FXHOST_RUNNER_H

#include "host/exchange/exchange.h"
#include "host/exchange/readstates.h"
#include "host/exchange/speedswitch.h"
#include "host/exchange/writes.h"
#include "host/input/variables.h"
#include "host/views/liveview.h"
#include "host/views/valuerows.h"
#include "host/views/view.h"

#include <QStringList>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace fxhost {

struct RunConfig {
    bool once = false;
    bool table = false;  // live table on a terminal; plain lines otherwise
    Format format = Format::Text;
    bool stats = false;  // a summary at the end, on stderr
    int intervalMs = 500;
    QString title;
};

class Runner {
public:
    Runner(const DriverApi &api, ExchangeLoop &loop, Clock &clock,
           const volatile std::sig_atomic_t *stop, FILE *out, FILE *err);

    // Switches the line's speed at start and keeps it usable (optional).
    void SetSpeedControl(SpeedControl *speed) { speed_ = speed; }
    // Is given the live view's snapshots and a turn between steps, in the
    // order added (none: left out).
    void AddCompanion(LiveCompanion *companion)
    {
        if (companion)
            companions_.push_back(companion);
    }
    // Returns the exit status.
    int Run(const QVector<Variable> &variables, const QVector<WriteJob> &writes,
            const RunConfig &config);

private:
    int RunAll(const QVector<WriteJob> &writes);
    // One step of the loop; false when the line failed.
    bool Advance(StepResult *r);
    WriteOutcome RunWrite(const WriteJob &job);
    int StatusAfter(WriteOutcome outcome);
    int RunWrites(const QVector<WriteJob> &writes, bool *allFinished);
    int ReadOnce(int blocks);
    int RunLive();
    bool TurnLive();
    void PaceScreens(qint64 nowUs);
    void ShowWhileWaiting(qint64 quietUs);
    void ShowScreen();
    void ReportUnreadable();
    LiveSnapshot Snapshot();
    void LineFailed();
    void TellSpeed(const QString &note);
    void TellNews(const QString &news);

    const DriverApi &api_;
    ExchangeLoop &loop_;
    Clock &clock_;
    const volatile std::sig_atomic_t *stop_;
    FILE *out_;
    FILE *err_;
    RunConfig config_;
    QVector<Variable> variables_;
    ReadStates states_;
    QStringList notes_;
    SpeedControl *speed_ = nullptr;
    std::vector<LiveCompanion *> companions_;
    int speedNote_ = -1;  // the line of notes_ that says the line speed
    QString lineError_;
    std::unique_ptr<View> view_;  // for the length of a run
    LiveView *live_ = nullptr;  // while the live view runs
    qint64 intervalUs_ = 0;
    qint64 dueUs_ = 0;  // when the last screen fell due
    bool screenDue_ = false;  // and is not shown yet
    bool reading_ = false;  // the writes are over; the read list turns
    bool unreadableReported_ = false;
    bool anyUnreadable_ = false;
    bool readGood_ = false;  // a read was answered since the reads began
    qint64 readsBeganUs_ = 0;
    int longestReadBytes_ = 2;  // of the read requests so far: their time-out counts
    bool lineFailed_ = false;
    // Each variable's values at its last good read, for when it is no
    // longer current.
    QVector<QByteArray> lastGood_;
    qint64 newsToldUs_ = -1;  // when news of the line was last said
};

}  // namespace fxhost

#endif

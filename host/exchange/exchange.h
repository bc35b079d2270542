// SPDX-License-Identifier: MIT
// The runtime's exchange loop: ask the driver for the next request, send it,
// collect the reply and hand it back.
#ifndef FXHOST_EXCHANGE_H
#define FXHOST_EXCHANGE_H

#include "host/driver/driverlib.h"
#include "host/exchange/histogram.h"
#include "host/exchange/results.h"
#include "host/line/clock.h"
#include "host/line/frameobserver.h"
#include "host/line/linesettings.h"
#include "host/line/trackedline.h"
#include "host/line/transport.h"

#include <QString>

#include <csignal>
#include <deque>
#include <functional>
#include <utility>

namespace fxhost {

struct LinkTiming {
    LineSettings line;
    int replyTimeoutMs = 0;  // 0: derived from the line, the lengths and answerMs
    int answerMs = kDefaultAnswerMs;  // the controller's longest answer time
};

// The answer time rises to this share of an answer later than it, in 1/4.
constexpr qint64 kAnswerRiseQuarters = 5;

// Replies do not name their request, so the loop sends a driver frame only
// when nothing sent before is outstanding (TrackedLine), and hands DataCom a
// reply only when it accounts for that frame alone. While something is
// outstanding it sends probes, short reads whose reply length nothing
// outstanding expects, until their answers account for everything; the
// driver's request is not sent meanwhile and counts as unanswered. Answers
// that come later than the answer time raise it.
class ExchangeLoop {
public:
    ExchangeLoop(const DriverApi &api, ComInfo &info, Transport &transport, Clock &clock,
                 const LinkTiming &timing, FrameObserver *observer = nullptr);

    // One request and its reply, or Idle when the driver has nothing to send.
    StepResult Step();
    const ExchangeStats &Stats() const { return stats_; }
    // The blocks of the read list. The driver raises cycleDone one finished
    // exchange after the last block of a pass, so a pass is timed over the
    // last `blocks` exchanges; 0 (unknown) times it from one raise to the next.
    void SetPassBlocks(int blocks);
    // The host's own share of every exchange: from the read that completed a
    // reply to the write of the next request.
    const Histogram &HostTurnaround() const { return hostTurnaround_; }
    // The line now runs at this rate: time-outs and character times follow it.
    void SetBaud(int baud);
    // The device of the line was opened again: its rate is followed and the
    // step tells so (StepResult::reopenedBaud).
    void TakeReopen(StepResult *r);
    // The controller's longest answer time, as found (its watchdog time):
    // default time-outs and probe spacing follow it.
    void SetAnswerMs(int ms);
    const LinkTiming &Timing() const { return timing_; }
    // The reply time-out of a request and reply of these lengths.
    int TimeoutFor(int requestLength, int replyLength) const;
    // The line as the loop sends and receives on it, for the speed switch.
    TrackedLine &Line() { return line_; }
    // The line is new (opened, or another master had it): it may carry
    // answers nobody here asked for, so a probe goes before the first request.
    void StartUnsure() { line_.Restart(); }
    // Brings the line in step: probes until nothing is outstanding, for at
    // most maxWaitUs; *inStep tells whether it is. False with a message when
    // the line failed.
    bool Resynchronize(qint64 maxWaitUs, bool *inStep, QString *error);
    // Sends a frame of the loop's own (the speed switch) once the line is in
    // step; true in *answered with the piece that answered it alone.
    bool ExchangeOwn(const QByteArray &frame, int replyLength, int timeoutMs, const char *what,
                     QByteArray *answer, qint64 *roundTripUs, QString *error);
    // ENQ as the first contact at a rate, whatever is outstanding: a lone
    // ACK in *answer tells that a controller listens at this rate, not that
    // the line is in step, so a probe goes before the next frame.
    bool FirstContact(int timeoutMs, QByteArray *answer, qint64 *roundTripUs, QString *error);
    // Work for the time a request is out: called once it is sent, with the
    // time its reply needs on the line at the least; and about every
    // kWaitSliceUs of a long wait, with 0.
    void SetWhileWaiting(std::function<void(qint64 quietUs)> work) { whileWaiting_ = work; }
    // Called at every step and about every kWaitSliceUs of a long wait, for
    // whoever watches that the loop still turns (a service's watchdog).
    void SetHeartbeat(std::function<void()> beat) { heartbeat_ = std::move(beat); }
    // Waits end early once *stop is set.
    void SetStop(const volatile std::sig_atomic_t *stop) { stop_ = stop; }
    bool Stopped() const { return stop_ && *stop_; }
    // What the loop last learned of the controller's lateness, for a note;
    // empty when nothing new. Cleared by the call.
    QString TakeNews() { return std::exchange(news_, QString()); }

private:
    void NoteFinished();
    void NoteInStep(bool inStep);
    void NotePass();
    void Learn();
    void NoteProbePiece(const QByteArray &bytes, int kind, qint64 firstByteUs, const Accounting &a);
    bool SendProbe(QString *error);
    bool HearAnswer(int id, qint64 untilUs, TrackedLine::Heard *heard, QString *error);
    bool Transfer(const QByteArray &request, int replyLength, QByteArray *reply, bool *sent,
                  QString *error);

    const DriverApi &api_;
    ComInfo &info_;
    Clock &clock_;
    LinkTiming timing_;
    TrackedLine line_;
    FrameObserver *observer_;
    const volatile std::sig_atomic_t *stop_ = nullptr;
    ExchangeItem current_;
    ExchangeStats stats_;
    qint64 passStartUs_;
    int passBlocks_ = 0;
    qint64 exchangeStartUs_ = 0;  // its first frame, or its first try, was sent
    bool exchangeDone_ = true;
    Histogram hostTurnaround_;
    std::function<void(qint64)> whileWaiting_;
    std::function<void()> heartbeat_;
    qint64 replyReadUs_ = -1;  // the last reply came in whole then; -1: it did not
    std::deque<qint64> finishedStartsUs_;  // of the last passBlocks_ finished exchanges
    qint64 firstByteUs_ = 0;  // of the last reply, for the observer
    qint64 probeGapUs_;  // between probes: the answer time, backing off
    // The probes outstanding, for the count of failed replies: each fails
    // once at most, by what came for it or by no answer at all.
    struct ProbeOut {
        int id;
        int replyLength;
        qint64 sentUs;
        bool failed;
    };
    std::deque<ProbeOut> probesOut_;
    bool timeoutFollowsAnswer_ = false;  // an answer came after a given --timeout
    QString news_;
};

}  // namespace fxhost

#endif

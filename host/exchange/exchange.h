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
#include "host/line/quietline.h"
#include "host/line/transport.h"

#include <QString>

#include <deque>
#include <functional>

namespace fxhost {

struct LinkTiming {
    LineSettings line;
    int replyTimeoutMs = 0;  // 0: derived from the line, the lengths and answerMs
    int answerMs = kDefaultAnswerMs;  // the controller's longest answer time
};

// After a failed reply the controller may still answer the request that
// failed, after the next one has been sent, and such a late reply would pass
// for the answer to it. So the loop sends nothing until the line has been
// quiet for the controller's longest answer time (QuietLine), then ENQ: only a
// lone ACK to it puts the line back in step. Until then no request is sent;
// each counts as unanswered.
//
// A reply is complete with replyLength bytes; a lone NAK or ACK is all a
// controller sends when it rejects or acknowledges, so it ends the wait too.
bool ReplyComplete(const QByteArray &reply, int replyLength);

// Sends bytes on a line cleared of stale input, told to the observer as sent.
bool SendOnClearedLine(Transport &transport, Clock &clock, FrameObserver *observer,
                       const QByteArray &bytes, QString *error);

// Sends bytes of the loop's own (ENQ, the speed switch) once the line is
// quiet, waiting for that at most maxWaitUs. *sent is false when the line
// went on talking; false with a message when it failed.
bool SendWhenQuiet(QuietLine &line, Clock &clock, FrameObserver *observer, const QByteArray &bytes,
                   qint64 maxWaitUs, bool *sent, QString *error);

// Collects a reply until it is complete or the time-out passes, without a
// wake-up per character: one wait for the first bytes, whenever the
// controller sends them; then a sleep for the time the line needs to carry
// the rest but its last character (charUs each), and a wait for that one.
bool CollectReply(Transport &transport, Clock &clock, int replyLength, int timeoutMs, qint64 charUs,
                  QByteArray *reply, QString *error);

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
    // The line now runs at this rate: time-outs and quiet times follow it.
    void SetBaud(int baud) { timing_.line.baud = baud; }
    // The controller's longest answer time, as found (its watchdog time):
    // default time-outs and quiet waits follow it.
    void SetAnswerMs(int ms)
    {
        timing_.answerMs = ms;
        line_.SetAnswerUs(qint64(ms) * 1000);
    }
    const LinkTiming &Timing() const { return timing_; }
    // The reply time-out of a request and reply of these lengths.
    int TimeoutFor(int requestLength, int replyLength) const;
    // The line as the loop sends and receives on it, for the speed switch.
    QuietLine &Line() { return line_; }
    // Work for the time a request is out: called once it is sent, with the
    // time its reply needs on the line at the least.
    void SetWhileWaiting(std::function<void(qint64 quietUs)> work) { whileWaiting_ = work; }

private:
    void NoteFinished();
    void NotePass();
    bool Resynchronize(qint64 maxWaitUs, bool *inStep, QString *error);
    bool Transfer(const QByteArray &request, int replyLength, QByteArray *reply, QString *error);

    const DriverApi &api_;
    ComInfo &info_;
    Clock &clock_;
    LinkTiming timing_;
    QuietLine line_;
    FrameObserver *observer_;
    ExchangeItem current_;
    ExchangeStats stats_;
    qint64 passStartUs_;
    int passBlocks_ = 0;
    qint64 exchangeStartUs_ = 0;  // its first frame, or its first try, was sent
    bool exchangeDone_ = true;
    Histogram hostTurnaround_;
    std::function<void(qint64)> whileWaiting_;
    qint64 replyReadUs_ = -1;  // the last reply came in whole then; -1: it did not
    std::deque<qint64> finishedStartsUs_;  // of the last passBlocks_ finished exchanges
};

}  // namespace fxhost

#endif

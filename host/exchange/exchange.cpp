// SPDX-License-Identifier: MIT
#include "host/exchange/exchange.h"

#include "host/line/frameobserver.h"
#include "host/line/linechars.h"

#include <algorithm>

namespace fxhost {
namespace {

// Probes back off up to this, or the answer time when that is longer.
constexpr qint64 kMostProbeGapUs = 2 * 1000 * 1000;

ExchangeItem ItemOf(const FrameInfo &frame)
{
    ExchangeItem e;
    e.area = frame.item.area;
    e.start = frame.item.start;
    e.count = frame.item.count;
    e.opKind = frame.item.opKind;
    e.hostId = frame.item.hostId;
    return e;
}

}  // namespace

ExchangeLoop::ExchangeLoop(const DriverApi &api, ComInfo &info, Transport &transport, Clock &clock,
                           const LinkTiming &timing, FrameObserver *observer)
    : api_(api), info_(info), clock_(clock), timing_(timing), line_(transport, clock),
      observer_(observer), passStartUs_(clock.NowUs()), probeGapUs_(qint64(timing.answerMs) * 1000)
{
    line_.SetObserver(observer);
    line_.SetCharUs(WholeCharTimeUs(timing_.line));
    stats_.latencyTimerMs = transport.LatencyTimerMs();
    line_.SetPaced(transport.Paced());
    line_.SetPieceHook(
        [this](const QByteArray &bytes, int kind, qint64 firstByteUs, const Accounting &a) {
            NoteProbePiece(bytes, kind, firstByteUs, a);
        });
    line_.SetWaitHook([this] {
        if (heartbeat_)
            heartbeat_();
        if (whileWaiting_)
            whileWaiting_(kWaitSliceUs);
        return !Stopped();
    });
    stats_.answerMs = timing_.answerMs;
}

void ExchangeLoop::TakeReopen(StepResult *r)
{
    r->reopenedBaud = line_.TakeReopened();
    if (r->reopenedBaud == 0)
        return;
    SetBaud(r->reopenedBaud);
    if (observer_)
        observer_->Remark(
            clock_.NowUs(),
            QStringLiteral("the device was opened again at %1 baud").arg(r->reopenedBaud));
}

void ExchangeLoop::SetBaud(int baud)
{
    timing_.line.baud = baud;
    line_.SetCharUs(WholeCharTimeUs(timing_.line));
}

void ExchangeLoop::SetAnswerMs(int ms)
{
    timing_.answerMs = ms;
    stats_.answerMs = ms;
    probeGapUs_ = qint64(ms) * 1000;
}

int ExchangeLoop::TimeoutFor(int requestLength, int replyLength) const
{
    const int derived = DefaultReplyTimeoutMs(timing_.line, requestLength, replyLength,
                                              timing_.answerMs);
    if (timing_.replyTimeoutMs <= 0)
        return derived;
    // A time-out the controller has been seen to outlast no longer holds.
    return timeoutFollowsAnswer_ ? qMax(timing_.replyTimeoutMs, derived) : timing_.replyTimeoutMs;
}

void ExchangeLoop::SetPassBlocks(int blocks)
{
    passBlocks_ = qMax(blocks, 0);
    finishedStartsUs_.clear();
}

void ExchangeLoop::NoteFinished()
{
    if (passBlocks_ == 0)
        return;
    finishedStartsUs_.push_back(exchangeStartUs_);
    while (int(finishedStartsUs_.size()) > passBlocks_)
        finishedStartsUs_.pop_front();
}

// Said while it lasts: a request waiting within its time-out is not. Since
// when it lasts tells a lost link from a moment's wait.
void ExchangeLoop::NoteInStep(bool inStep)
{
    if (stats_.inStep && !inStep)
        stats_.outOfStepSinceUs = clock_.NowUs();
    stats_.inStep = inStep;
}

// The driver raises cycleDone after a full pass; the runtime lowers it again
// to see the next one.
void ExchangeLoop::NotePass()
{
    if (info_.cycleDone != 1)
        return;
    const qint64 now = clock_.NowUs();
    const bool blocksTimed = passBlocks_ > 0 && int(finishedStartsUs_.size()) == passBlocks_;
    stats_.passes++;
    stats_.lastPassUs = now - (blocksTimed ? finishedStartsUs_.front() : passStartUs_);
    passStartUs_ = now;
    info_.cycleDone = 0;
}

// An answer later than the answer time means the controller takes longer
// than was thought: the answer time rises past it, and time-outs and probe
// spacing with it.
void ExchangeLoop::Learn()
{
    stats_.tooEarly = line_.Impossible();
    const LateAnswers late = line_.TakeLate();
    if (late.latenessUs < 0)
        return;
    const qint64 answerUs = qint64(timing_.answerMs) * 1000;
    const int lateMs = int((late.latenessUs + 999) / 1000);
    QString news;
    if (late.latenessUs > answerUs) {
        const qint64 raisedUs = qMin(
            kLongestAnswerUs, qMax(answerUs, (late.latenessUs * kAnswerRiseQuarters + 3) / 4));
        const int raisedMs = int((raisedUs + 999) / 1000);
        news = QStringLiteral("the controller answered %1 ms after a request, later than the "
                              "answer time of %2 ms; answer time now %3 ms")
                   .arg(lateMs)
                   .arg(timing_.answerMs)
                   .arg(raisedMs);
        SetAnswerMs(raisedMs);
    }
    if (late.afterTimeout && timing_.replyTimeoutMs > 0 && !timeoutFollowsAnswer_) {
        timeoutFollowsAnswer_ = true;
        if (news.isEmpty())
            news = QStringLiteral("the controller answered %1 ms after a request, later than the "
                                  "time-out of %2 ms; time-outs now follow the answer time of "
                                  "%3 ms")
                       .arg(lateMs)
                       .arg(timing_.replyTimeoutMs)
                       .arg(timing_.answerMs);
    }
    if (news.isEmpty())
        return;
    news_ = news;
    stats_.lateNote = news;
    if (observer_)
        observer_->Remark(clock_.NowUs(), news);
}

// A probe's reply fails as a request's does, and is counted so: garbage or a
// NAK for the oldest probe still waiting, no reply for one accounted for
// without an answer of its own.
void ExchangeLoop::NoteProbePiece(const QByteArray &bytes, int kind, qint64 firstByteUs,
                                  const Accounting &a)
{
    if (probesOut_.empty())
        return;
    // What began before a probe went out is an earlier frame's.
    auto waiting = std::find_if(probesOut_.begin(), probesOut_.end(), [&](const ProbeOut &p) {
        return !p.failed && p.sentUs <= firstByteUs;
    });
    if (waiting != probesOut_.end() && (kind == FX3U_PIECE_GARBAGE || kind == FX3U_PIECE_NAK)) {
        stats_.faults[int(FaultOf(bytes, waiting->replyLength))]++;
        waiting->failed = true;
    }
    for (auto p = probesOut_.begin(); p != probesOut_.end();) {
        if (line_.Pending().Holds(p->id)) {
            ++p;
            continue;
        }
        const bool answered = a.kind == Accounting::Answered && a.answeredId == p->id;
        if (!answered && !p->failed)
            stats_.faults[int(ReplyFault::NoReply)]++;
        p = probesOut_.erase(p);
    }
}

bool ExchangeLoop::SendProbe(QString *error)
{
    const int bytes = ProbeBytesFor(line_.Pending());
    if (bytes == 0)
        return true;
    char frame[FX3U_READ_FRAME_LENGTH];
    Fx3uReadFrame(frame, FX3U_D0_READ_ADDRESS, bytes);
    const int replyLength = Fx3uReadReplyLength(bytes);
    const qint64 timeoutUs = qint64(TimeoutFor(FX3U_READ_FRAME_LENGTH, replyLength)) * 1000;
    const int id = line_.SendFrame(QByteArray(frame, FX3U_READ_FRAME_LENGTH), replyLength,
                                   timeoutUs, "a probe", error);
    if (id == 0)
        return false;
    probesOut_.push_back({id, replyLength, clock_.NowUs(), false});
    stats_.probes++;
    const qint64 mostUs = qMax(kMostProbeGapUs, qint64(timing_.answerMs) * 1000);
    probeGapUs_ = qMin(probeGapUs_ * 2, mostUs);
    return true;
}

// Probes go out spaced by the gap from the last byte heard or the end of the
// last time-out, whichever is later; what comes meanwhile is accounted.
bool ExchangeLoop::Resynchronize(qint64 maxWaitUs, bool *inStep, QString *error)
{
    qint64 deadline = clock_.NowUs() + qMax<qint64>(maxWaitUs, 0);
    for (;;) {
        line_.DropOlderThan(kLongestAnswerUs);
        *inStep = line_.InStep();
        NoteInStep(*inStep);
        if (*inStep) {
            probeGapUs_ = qint64(timing_.answerMs) * 1000;
            return true;
        }
        const qint64 now = clock_.NowUs();
        if (Stopped() || now >= deadline)
            return true;
        const qint64 fromUs = qMax(line_.LastHeardUs(),
                                   line_.Pending().LastTimeoutEndUs(line_.LastHeardUs()));
        // A line just restarted gets its probe at once.
        qint64 nextUs = line_.Pending().OnlyAny() ? now : fromUs + probeGapUs_;
        if (now >= nextUs) {
            const qint64 probes = stats_.probes;
            if (!SendProbe(error))
                return false;
            // A probe sent gets its whole time-out: else one lost reply
            // would cost the request waiting on it two of its tries.
            if (stats_.probes != probes) {
                deadline = qMax(deadline, line_.Pending().LastTimeoutEndUs(deadline));
                continue;
            }
            // Every probe length is taken: wait for answers, or for age.
            nextUs = now + probeGapUs_;
        }
        TrackedLine::Heard heard;
        if (!line_.Listen(qMin(nextUs, deadline), 0, &heard, error))
            return false;
        Learn();
    }
}

// What came for frame `id` until its time-out, and what its lateness taught.
bool ExchangeLoop::HearAnswer(int id, qint64 untilUs, TrackedLine::Heard *heard, QString *error)
{
    if (!line_.Listen(untilUs, id, heard, error))
        return false;
    Learn();
    return true;
}

bool ExchangeLoop::ExchangeOwn(const QByteArray &frame, int replyLength, int timeoutMs,
                               const char *what, QByteArray *answer, qint64 *roundTripUs,
                               QString *error)
{
    answer->clear();
    bool inStep = false;
    const qint64 timeoutUs = qint64(timeoutMs) * 1000;
    if (!Resynchronize(qint64(timing_.answerMs) * 1000 + timeoutUs, &inStep, error))
        return false;
    if (!inStep || Stopped())
        return true;
    const int id = line_.SendFrame(frame, replyLength, timeoutUs, what, error);
    if (id == 0)
        return false;
    const qint64 sentUs = clock_.NowUs();
    TrackedLine::Heard heard;
    if (!HearAnswer(id, sentUs + timeoutUs, &heard, error))
        return false;
    const bool taken = heard.answered && heard.alone;
    if (taken) {
        *answer = heard.bytes;
        *roundTripUs = clock_.NowUs() - sentUs;
    }
    if (observer_ && (taken || !heard.failed.isEmpty()))
        observer_->Noted(clock_.NowUs(), taken ? heard.firstByteUs : clock_.NowUs(),
                         taken ? heard.bytes : heard.failed,
                         QStringLiteral("answer to %1").arg(QLatin1String(what)));
    return true;
}

bool ExchangeLoop::FirstContact(int timeoutMs, QByteArray *answer, qint64 *roundTripUs,
                                QString *error)
{
    answer->clear();
    const QByteArray enq(1, kEnq);
    const qint64 timeoutUs = qint64(timeoutMs) * 1000;
    // Only ENQ is waited for: whatever else was outstanding at another rate
    // cannot be answered at this one.
    line_.ForgetOutstanding();
    const int id = line_.SendFrame(enq, 1, timeoutUs, "ENQ", error);
    if (id == 0)
        return false;
    const qint64 sentUs = clock_.NowUs();
    TrackedLine::Heard heard;
    const bool listened = line_.Listen(sentUs + timeoutUs, id, &heard, error);
    *roundTripUs = clock_.NowUs() - sentUs;
    *answer = heard.answered ? heard.bytes : heard.failed;
    if (observer_)
        observer_->Noted(clock_.NowUs(), heard.answered ? heard.firstByteUs : clock_.NowUs(),
                         *answer, QStringLiteral("answer to ENQ"));
    line_.Restart();
    return listened;
}

bool ExchangeLoop::Transfer(const QByteArray &request, int replyLength, QByteArray *reply,
                            bool *sent, QString *error)
{
    *sent = false;
    bool inStep = false;
    // A line out of step gets about one more time-out to come back in step.
    const qint64 maxWaitUs = qint64(timing_.answerMs + TimeoutFor(request.size(), replyLength))
                             * 1000;
    if (!Resynchronize(maxWaitUs, &inStep, error))
        return false;
    // What came meanwhile may have taught a longer answer time.
    const qint64 timeoutUs = qint64(TimeoutFor(request.size(), replyLength)) * 1000;
    // Out of step, a request is not sent: it counts as unanswered.
    firstByteUs_ = clock_.NowUs();
    if (!inStep || Stopped())
        return true;
    if (replyReadUs_ >= 0)
        hostTurnaround_.Add(clock_.NowUs() - replyReadUs_);
    replyReadUs_ = -1;
    const int id = line_.SendFrame(request, replyLength, timeoutUs, "an earlier request", error);
    if (id == 0)
        return false;
    *sent = true;
    const qint64 sentUs = clock_.NowUs();
    if (whileWaiting_)
        whileWaiting_(qint64(replyLength) * WholeCharTimeUs(timing_.line));
    TrackedLine::Heard heard;
    if (!HearAnswer(id, sentUs + timeoutUs, &heard, error))
        return false;
    if (!heard.answered || !heard.alone) {
        *reply = heard.failed;
        firstByteUs_ = clock_.NowUs();
        return true;
    }
    *reply = heard.bytes;
    firstByteUs_ = heard.firstByteUs;
    replyReadUs_ = clock_.NowUs();
    stats_.turnarounds.Add(replyReadUs_ - sentUs);
    return true;
}

StepResult ExchangeLoop::Step()
{
    if (heartbeat_)
        heartbeat_();
    StepResult r;
    FrameInfo *frame = api_.comCommunication();
    if (!frame) {
        // The loop waits before it asks again: that is no turnaround.
        replyReadUs_ = -1;
        NotePass();
        r.atUs = clock_.NowUs();
        return r;
    }
    if (info_.framesDone == 0)
        current_ = ItemOf(*frame);
    if (exchangeDone_) {
        exchangeStartUs_ = clock_.NowUs();
        exchangeDone_ = false;
    }
    const int length = qBound(0, frame->requestLength, frame->request.size());
    const QByteArray request = frame->request.left(length);
    const int replyLength = frame->replyLength;

    r.kind = StepResult::Exchanged;
    r.item = current_;
    r.frameItem = ItemOf(*frame);
    r.request = request;
    QByteArray reply;
    bool sent = false;
    if (!Transfer(request, replyLength, &reply, &sent, &r.error)) {
        r.kind = StepResult::LineFailed;
        return r;
    }
    TakeReopen(&r);
    r.news = TakeNews();
    const ReplyFault fault = FaultOf(reply, replyLength);
    // The frame belongs to the driver and is gone after this call.
    r.code = api_.dataCom(&reply);
    if (observer_ && sent)
        observer_->Received(clock_.NowUs(), firstByteUs_, reply, replyLength, r.code);
    else if (observer_)
        observer_->Remark(
            clock_.NowUs(),
            QStringLiteral("request not sent: the line is out of step; result %1").arg(r.code));
    // A request that was not sent failed on no reply of the controller's.
    if (sent)
        stats_.requests++;
    // Nor did one a stop cut short.
    if (r.code != FX3U_RESULT_GOOD && sent && !Stopped())
        stats_.faults[int(fault)]++;
    // Every request starts with its full retry allowance. This driver clears
    // failCount after a good reply itself; a runtime does not rely on it.
    if (r.code == FX3U_RESULT_GOOD) {
        info_.failCount = 0;
        stats_.replies++;
    } else if (r.code == FX3U_RESULT_RETRY)
        stats_.retries++;
    else if (r.code >= FX3U_RESULT_BAD_REPLY)
        stats_.giveUps++;
    r.finished = (r.code == FX3U_RESULT_GOOD && info_.framesDone >= info_.framesPerExchange)
                 || r.code >= FX3U_RESULT_BAD_REPLY;
    if (r.finished) {
        NoteFinished();
        exchangeDone_ = true;
    }
    stats_.failing = r.code != FX3U_RESULT_GOOD;
    NoteInStep(line_.InStep());
    NotePass();
    r.atUs = clock_.NowUs();
    return r;
}

}  // namespace fxhost

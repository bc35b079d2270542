#include "host/exchange/exchange.h"

#include "host/line/frameobserver.h"
#include "host/line/linechars.h"

namespace fxhost {
namespace {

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

bool ReplyComplete(const QByteArray &reply, int replyLength)
{
    if (reply.size() >= replyLength)
        return true;
    return reply.size() == 1 && (reply.at(0) == kNak || reply.at(0) == kAck);
}

bool SendOnClearedLine(Transport &transport, Clock &clock, FrameObserver *observer,
                       const QByteArray &bytes, QString *error)
{
    transport.DiscardInput();
    if (observer)
        observer->Sent(clock.NowUs(), bytes);
    return transport.Send(bytes, error);
}

bool SendWhenQuiet(QuietLine &line, Clock &clock, FrameObserver *observer, const QByteArray &bytes,
                   qint64 maxWaitUs, bool *sent, QString *error)
{
    *sent = false;
    if (!line.AwaitQuiet(maxWaitUs, error))
        return error->isEmpty();
    if (!SendOnClearedLine(line, clock, observer, bytes, error))
        return false;
    *sent = true;
    return true;
}

bool CollectReply(Transport &transport, Clock &clock, int replyLength, int timeoutMs, qint64 charUs,
                  QByteArray *reply, QString *error)
{
    const qint64 deadline = clock.NowUs() + qint64(timeoutMs) * 1000;
    // Until bytes come, and again when a sleep brought none.
    bool waitForBytes = true;
    while (!ReplyComplete(*reply, replyLength)) {
        const qint64 left = deadline - clock.NowUs();
        if (left <= 0)
            return true;
        const int missing = replyLength - reply->size();
        const qint64 restUs = qint64(missing - 1) * charUs;
        const int before = reply->size();
        if (!waitForBytes && restUs > 0) {
            clock.SleepUs(qMin(restUs, left));
            if (!transport.Receive(reply, missing, 0, error))
                return false;
            waitForBytes = reply->size() == before;
            continue;
        }
        if (!transport.Receive(reply, missing, left, error))
            return false;
        waitForBytes = reply->size() == before;
    }
    return true;
}

ExchangeLoop::ExchangeLoop(const DriverApi &api, ComInfo &info, Transport &transport, Clock &clock,
                           const LinkTiming &timing, FrameObserver *observer)
    : api_(api), info_(info), clock_(clock), timing_(timing),
      line_(transport, clock, qint64(timing.answerMs) * 1000), observer_(observer),
      passStartUs_(clock.NowUs())
{
    line_.SetObserver(observer);
}

int ExchangeLoop::TimeoutFor(int requestLength, int replyLength) const
{
    if (timing_.replyTimeoutMs > 0)
        return timing_.replyTimeoutMs;
    return DefaultReplyTimeoutMs(timing_.line, requestLength, replyLength, timing_.answerMs);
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

// A stale ACK cannot answer this ENQ: the line was quiet before it went out,
// and anything but a lone ACK leaves the line out of step.
bool ExchangeLoop::Resynchronize(qint64 maxWaitUs, bool *inStep, QString *error)
{
    *inStep = false;
    bool sent = false;
    const QByteArray enq(1, kEnq);
    if (!SendWhenQuiet(line_, clock_, observer_, enq, maxWaitUs, &sent, error) || !sent)
        return error->isEmpty();
    QByteArray answer;
    if (!CollectReply(line_, clock_, 1, TimeoutFor(1, 1), WholeCharTimeUs(timing_.line), &answer,
                      error))
        return false;
    if (observer_)
        observer_->Noted(clock_.NowUs(), line_.FirstByteUs(answer), answer,
                         QStringLiteral("answer to ENQ"));
    *inStep = answer == QByteArray(1, kAck);
    if (*inStep)
        line_.MarkInStep();
    return true;
}

bool ExchangeLoop::Transfer(const QByteArray &request, int replyLength, QByteArray *reply,
                            QString *error)
{
    const int timeoutMs = TimeoutFor(request.size(), replyLength);
    bool inStep = true;
    // A controller still talking gets one more time-out to fall silent.
    const qint64 maxQuietWaitUs = line_.AnswerUs() + qint64(timeoutMs) * 1000;
    if (line_.Unsure() && !Resynchronize(maxQuietWaitUs, &inStep, error))
        return false;
    // Out of step, a request is not sent: it counts as unanswered.
    if (!inStep)
        return true;
    line_.DiscardInput();
    if (observer_)
        observer_->Sent(clock_.NowUs(), request);
    if (replyReadUs_ >= 0)
        hostTurnaround_.Add(clock_.NowUs() - replyReadUs_);
    replyReadUs_ = -1;
    if (!line_.Send(request, error))
        return false;
    const qint64 sentUs = clock_.NowUs();
    if (whileWaiting_)
        whileWaiting_(qint64(replyLength) * WholeCharTimeUs(timing_.line));
    if (!CollectReply(line_, clock_, replyLength, timeoutMs, WholeCharTimeUs(timing_.line), reply,
                      error))
        return false;
    if (!ReplyComplete(*reply, replyLength)) {
        line_.MarkUnsure();
        return true;
    }
    replyReadUs_ = clock_.NowUs();
    stats_.turnarounds.Add(replyReadUs_ - sentUs);
    return true;
}

StepResult ExchangeLoop::Step()
{
    StepResult r;
    FrameInfo *frame = api_.comCommunication();
    if (!frame) {
        // The loop waits before it asks again: that is no turnaround.
        replyReadUs_ = -1;
        NotePass();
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
    if (!Transfer(request, replyLength, &reply, &r.error)) {
        r.kind = StepResult::LineFailed;
        return r;
    }
    const ReplyFault fault = FaultOf(reply, replyLength);
    const qint64 firstByteUs = line_.FirstByteUs(reply);
    // The frame belongs to the driver and is gone after this call.
    r.code = api_.dataCom(&reply);
    if (observer_)
        observer_->Received(clock_.NowUs(), firstByteUs, reply, replyLength, r.code);

    stats_.requests++;
    if (r.code != FX3U_RESULT_GOOD)
        stats_.faults[int(fault)]++;
    // A NAK on a line in step is the controller's answer to this request;
    // anything else that failed may be a part of another one.
    if (r.code != FX3U_RESULT_GOOD && fault != ReplyFault::Nak)
        line_.MarkUnsure();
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
    NotePass();
    return r;
}

}  // namespace fxhost

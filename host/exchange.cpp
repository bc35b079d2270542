#include "host/exchange.h"

#include "host/trace.h"

namespace fxhost {
namespace {

constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

// Give-up codes start at 11 (bad reply), 41 (no reply), 71 (wrong length).
constexpr int kFirstGiveUpCode = 11;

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

bool CollectReply(Transport &transport, const Clock &clock, int replyLength, int timeoutMs,
                  QByteArray *reply, QString *error)
{
    const qint64 deadline = clock.NowUs() + qint64(timeoutMs) * 1000;
    while (!ReplyComplete(*reply, replyLength)) {
        const qint64 left = deadline - clock.NowUs();
        if (left <= 0)
            return true;
        if (!transport.Receive(reply, replyLength - reply->size(), left, error))
            return false;
    }
    return true;
}

ExchangeLoop::ExchangeLoop(const DriverApi &api, ComInfo &info, Transport &transport, Clock &clock,
                           const LinkTiming &timing, FrameTrace *trace)
    : api_(api), info_(info), transport_(transport), clock_(clock), timing_(timing), trace_(trace),
      passStartUs_(clock.NowUs())
{
}

int ExchangeLoop::TimeoutFor(int requestLength, int replyLength) const
{
    if (timing_.replyTimeoutMs > 0)
        return timing_.replyTimeoutMs;
    return DefaultReplyTimeoutMs(timing_.line, requestLength, replyLength);
}

// The driver raises cycleDone after a full pass; the runtime lowers it again
// to see the next one.
void ExchangeLoop::NotePass()
{
    if (info_.cycleDone != 1)
        return;
    const qint64 now = clock_.NowUs();
    stats_.passes++;
    stats_.lastPassUs = now - passStartUs_;
    passStartUs_ = now;
    info_.cycleDone = 0;
}

StepResult ExchangeLoop::Step()
{
    StepResult r;
    FrameInfo *frame = api_.comCommunication();
    if (!frame) {
        NotePass();
        return r;
    }
    if (info_.framesDone == 0)
        current_ = ItemOf(*frame);
    const int length = qBound(0, frame->requestLength, frame->request.size());
    const QByteArray request = frame->request.left(length);
    const int replyLength = frame->replyLength;

    r.kind = StepResult::Exchanged;
    r.item = current_;
    transport_.DiscardInput();
    if (trace_)
        trace_->Sent(clock_.NowUs(), request);
    QByteArray reply;
    if (!transport_.Send(request, &r.error)
        || !CollectReply(transport_, clock_, replyLength, TimeoutFor(length, replyLength), &reply,
                         &r.error)) {
        r.kind = StepResult::LineFailed;
        return r;
    }
    // The frame belongs to the driver and is gone after this call.
    r.code = api_.dataCom(&reply);
    if (trace_)
        trace_->Received(clock_.NowUs(), reply, replyLength, r.code);

    stats_.requests++;
    // The driver counts failures across requests until one is given up; the
    // runtime starts every request with its full retry allowance.
    if (r.code == 1) {
        info_.failCount = 0;
        stats_.replies++;
    } else if (r.code == 0)
        stats_.retries++;
    else if (r.code >= kFirstGiveUpCode)
        stats_.giveUps++;
    r.finished = (r.code == 1 && info_.framesDone >= info_.framesPerExchange)
                 || r.code >= kFirstGiveUpCode;
    NotePass();
    return r;
}

}  // namespace fxhost

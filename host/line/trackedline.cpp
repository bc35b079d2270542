// SPDX-License-Identifier: MIT
#include "host/line/trackedline.h"

#include "fx3u_driver.h"

#include <algorithm>
#include <limits>

namespace fxhost {
namespace {

constexpr qint64 kLongAgoUs = std::numeric_limits<qint64>::min() / 4;

bool IsWhole(int kind)
{
    return kind == FX3U_PIECE_FRAME || kind == FX3U_PIECE_ACK || kind == FX3U_PIECE_NAK;
}

}  // namespace

TrackedLine::TrackedLine(Transport &line, Clock &clock)
    : line_(line), clock_(clock), lastHeardUs_(kLongAgoUs)
{
}

void TrackedLine::Restart()
{
    outstanding_.Restart(clock_.NowUs());
}

bool TrackedLine::SetBaud(int baud, QString *error)
{
    // Whatever the line carried at the old rate is garbage at the new one,
    // and so is what it carries while the far end changes over.
    const bool set = line_.SetBaud(baud, error);
    Restart();
    return set;
}

int TrackedLine::SendFrame(const QByteArray &bytes, int replyLength, qint64 timeoutUs,
                           const char *what, QString *error)
{
    DiscardInput();
    if (outstanding_.Empty() && !pending_.isEmpty()) {
        // A piece begun with nothing outstanding answers nothing of ours.
        if (observer_)
            observer_->Discarded(clock_.NowUs(), FirstPendingUs(), pending_);
        Consume(pending_.size());
    }
    if (observer_)
        observer_->Sent(clock_.NowUs(), bytes);
    const qint64 startUs = clock_.NowUs();
    if (!Send(bytes, error))
        return 0;
    const qint64 sentUs = clock_.NowUs();
    const qint64 earliestUs = paced_ ? startUs + qint64(bytes.size() + 1) * charUs_ : 0;
    return outstanding_.Add(replyLength, sentUs, earliestUs, sentUs + timeoutUs, what);
}

bool TrackedLine::Send(const QByteArray &bytes, QString *error)
{
    const bool ok = line_.Send(bytes, error);
    NoteReopen();
    return ok;
}

bool TrackedLine::Receive(QByteArray *into, int maxBytes, qint64 timeoutUs, QString *error)
{
    const int before = into->size();
    const bool ok = line_.Receive(into, maxBytes, timeoutUs, error);
    if (into->size() != before)
        lastHeardUs_ = clock_.NowUs();
    NoteReopen();
    return ok;
}

// A device opened again is a new line: nothing sent before is answered on
// it for sure, and what it held of a piece is gone.
void TrackedLine::NoteReopen()
{
    const int baud = line_.TakeReopened();
    if (baud == 0)
        return;
    Restart();
    pending_.clear();
    chunks_.clear();
    reopenedBaud_ = baud;
}

int TrackedLine::TakeReopened()
{
    return std::exchange(reopenedBaud_, 0);
}

bool TrackedLine::Read(int maxBytes, qint64 timeoutUs, QString *error)
{
    const int before = pending_.size();
    if (!Receive(&pending_, maxBytes, timeoutUs, error))
        return false;
    if (pending_.size() != before)
        chunks_.emplace_back(pending_.size() - before, lastHeardUs_);
    return true;
}

qint64 TrackedLine::FirstPendingUs() const
{
    return chunks_.empty() ? clock_.NowUs() : chunks_.front().second;
}

void TrackedLine::Consume(int bytes)
{
    pending_.remove(0, bytes);
    while (bytes > 0 && !chunks_.empty()) {
        const int n = std::min(bytes, chunks_.front().first);
        chunks_.front().first -= n;
        bytes -= n;
        if (chunks_.front().first == 0)
            chunks_.erase(chunks_.begin());
    }
}

void TrackedLine::DiscardInput()
{
    // A line that never stops talking is read this often at most.
    constexpr int kMostReads = 16;
    QString error;
    Heard ignored;
    for (int i = 0; i < kMostReads; ++i) {
        const int before = pending_.size();
        if (!Read(4096, 0, &error) || pending_.size() == before)
            break;
        TakePieces(-1, &ignored);
    }
    TakePieces(-1, &ignored);
}

// Takes every whole piece of pending_ in turn. True once frame `id` is
// accounted for (0: once nothing is outstanding; -1: never).
bool TrackedLine::TakePieces(int id, Heard *heard)
{
    const int expected = id > 0 ? outstanding_.ReplyLengthOf(id) : kAnyLength;
    for (;;) {
        const Fx3uPiece p = Fx3uNextPiece(pending_.constData(), pending_.size());
        if (p.kind == FX3U_PIECE_INCOMPLETE)
            return id == 0 && outstanding_.Empty();
        const QByteArray bytes = pending_.left(p.length);
        const qint64 firstUs = FirstPendingUs();
        Consume(p.length);
        const bool wasEmpty = outstanding_.Empty();
        const Accounting a = outstanding_.Account(p.kind, p.length, firstUs);
        if (pieceHook_)
            pieceHook_(bytes, p.kind, firstUs, a);
        if (a.kind == Accounting::Answered && a.latenessUs >= 0) {
            // The controller's own time: its first character is on the line too.
            late_.latenessUs = std::max(late_.latenessUs, a.latenessUs - charUs_);
            late_.afterTimeout = late_.afterTimeout || a.afterTimeout;
        }
        if (id > 0 && a.kind == Accounting::Answered && a.answeredId == id) {
            heard->answered = true;
            heard->alone = a.accounted == 1;
            heard->bytes = bytes;
            heard->firstByteUs = firstUs;
            return true;
        }
        // What failed is handed on only when it cannot pass for the answer.
        if (id > 0 && heard->failed.isEmpty()
            && (!IsWhole(p.kind) || (a.kind == Accounting::Unexpected && p.length != expected)))
            heard->failed = bytes;
        Tell(a, bytes, firstUs, wasEmpty);
        if (id == 0 && outstanding_.Empty())
            return true;
        if (id > 0 && !outstanding_.Holds(id))
            return true;
    }
}

void TrackedLine::Tell(const Accounting &a, const QByteArray &bytes, qint64 firstByteUs,
                       bool wasEmpty)
{
    Q_UNUSED(wasEmpty);
    if (a.kind == Accounting::Impossible)
        ++impossible_;
    if (!observer_)
        return;
    const qint64 now = clock_.NowUs();
    switch (a.kind) {
    case Accounting::Answered:
        observer_->Noted(
            now, firstByteUs, bytes,
            QStringLiteral("answer to %1%2")
                .arg(QLatin1String(a.what), a.afterTimeout ? QStringLiteral(", late") : QString()));
        return;
    case Accounting::Impossible:
        observer_->Noted(now, firstByteUs, bytes,
                         QStringLiteral("came before the request could be answered; discarded"));
        return;
    default:
        observer_->Discarded(now, firstByteUs, bytes);
    }
}

bool TrackedLine::CallHook()
{
    if (!waitHook_)
        return true;
    const qint64 now = clock_.NowUs();
    if (now < nextHookUs_)
        return true;
    nextHookUs_ = now + kWaitSliceUs;
    return waitHook_();
}

bool TrackedLine::Listen(qint64 untilUs, int id, Heard *heard, QString *error)
{
    const int expected = id > 0 ? outstanding_.ReplyLengthOf(id) : kAnyLength;
    // The hook is for long waits: not before one slice has passed.
    nextHookUs_ = clock_.NowUs() + kWaitSliceUs;
    // Until bytes come, and again when a sleep brought none.
    bool waitForBytes = true;
    for (;;) {
        if (TakePieces(id, heard))
            return true;
        const qint64 now = clock_.NowUs();
        if (now >= untilUs || !CallHook()) {
            if (id > 0 && heard->failed.isEmpty())
                heard->failed = pending_;
            return true;
        }
        const qint64 left = std::min(untilUs - now, waitHook_ ? kWaitSliceUs : untilUs - now);
        // Not beyond the reply waited for: what follows it is the next one's.
        const int missing = expected > 0 ? std::max(expected - int(pending_.size()), 1) : 4096;
        const int before = pending_.size();
        if (!waitForBytes && expected > 0 && missing > 1 && charUs_ > 0) {
            // The rest is on its way: sleep for all of it but its last character.
            clock_.SleepUs(std::min(qint64(missing - 1) * charUs_, left));
            if (!Read(missing, 0, error))
                return false;
        } else if (!Read(missing, left, error)) {
            return false;
        }
        waitForBytes = pending_.size() == before;
    }
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
#include "sim/linepacer.h"

#include <algorithm>
#include <cmath>

namespace fxsim {

LinePacer::LinePacer(Session &session, const Options &options, LineClock &clock)
    : session_(session), line_(options.line), pace_(options.pace), fragment_(options.fragment),
      logLine_(options.logLine), clock_(clock), fragmenter_(options.faults.seed)
{
}

// Time of `chars` characters, rounded up: never earlier than the wire.
int64_t LinePacer::CharsUs(size_t chars) const
{
    return static_cast<int64_t>(std::ceil(double(chars) * CharTimeUs(line_)));
}

void LinePacer::Queue(std::vector<Outgoing> replies)
{
    for (Outgoing &o : replies)
        queue_.push_back(std::move(o));
}

// The session is fed ahead, with the bytes' times, and answers at its own
// time after them.
void LinePacer::Take(const std::string &input, int64_t now)
{
    if (awaitingRequest_) {
        requestReadUs_ = now;
        awaitingRequest_ = false;
    }
    if (!pace_) {
        Queue(session_.Feed(input, now));
        return;
    }
    const int64_t start = std::max(now, rxFreeUs_);
    for (size_t i = 0; i < input.size(); ++i)
        Queue(session_.Feed(input.substr(i, 1), start + CharsUs(i + 1)));
    rxFreeUs_ = start + CharsUs(input.size());
}

// The port runs at a new rate from here on: the pacing follows it, and so
// does the line.
void LinePacer::SetRate(int baud, LineOutput &output)
{
    if (baud == line_.baud)
        return;
    line_.baud = baud;
    output.SetRate(line_);
}

void LinePacer::Discard()
{
    queue_.clear();
    sent_ = 0;
    txStartUs_ = -1;
}

void LinePacer::Forget()
{
    queue_.clear();
    sent_ = 0;
    txStartUs_ = -1;
    pieceEnd_ = 0;
    awaitingRequest_ = true;
}

// When the head reply may begin.
int64_t LinePacer::StartOf(const Outgoing &o) const
{
    return pace_ ? std::max(o.dueUs, txFreeUs_) : o.dueUs;
}

// Bytes of the head reply that should be on the line by now: under pacing, a
// character is written when its last bit has gone out.
size_t LinePacer::BytesDue(const Outgoing &o, int64_t now) const
{
    if (!pace_)
        return o.bytes.size();
    size_t due = sent_;
    while (due < o.bytes.size() && txStartUs_ + CharsUs(due + 1) <= now)
        ++due;
    return due;
}

// The bytes of the head reply to hand over now: all that are due, or under
// --fragment the next piece once the whole of it is due.
size_t LinePacer::BytesToSend(const Outgoing &head, int64_t now)
{
    const size_t due = BytesDue(head, now);
    if (!fragment_)
        return due;
    if (now < nextPieceUs_)
        return sent_;
    if (pieceEnd_ <= sent_)
        pieceEnd_ = std::min(head.bytes.size(), sent_ + fragmenter_.Next());
    return due >= pieceEnd_ ? pieceEnd_ : sent_;
}

void LinePacer::Begin(const Outgoing &o)
{
    txStartUs_ = StartOf(o);
    current_ = LineRecord();
    current_.request = o.request;
    current_.replyChars = static_cast<int>(o.bytes.size());
    current_.requestReadUs = requestReadUs_;
    current_.takenUs = o.takenUs;
    current_.dueUs = o.dueUs;
}

void LinePacer::Finish(const Outgoing &o, int64_t now, LineOutput &output)
{
    txFreeUs_ = txStartUs_ + CharsUs(o.bytes.size());
    // Pieces apart take longer than the wire.
    if (fragment_)
        txFreeUs_ = std::max(txFreeUs_, now);
    if (logLine_) {
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.push_back(current_);
    }
    awaitingRequest_ = true;
    if (o.baudAfter)
        SetRate(o.baudAfter, output);
    queue_.pop_front();
    sent_ = 0;
    txStartUs_ = -1;
    pieceEnd_ = 0;
}

// When only the last character of a paced reply is left: its time.
int64_t LinePacer::LastCharUs(const Outgoing &o) const
{
    return pace_ && !fragment_ && txStartUs_ >= 0 && sent_ + 1 == o.bytes.size()
               ? txStartUs_ + CharsUs(o.bytes.size())
               : -1;
}

void LinePacer::AwaitLastChar(const Outgoing &o)
{
    const int64_t at = LastCharUs(o);
    if (at < 0 || at - clock_.NowUs() > kLastCharLeadUs)
        return;
    clock_.WaitUntilUs(at);
}

void LinePacer::WriteDue(LineOutput &output)
{
    while (!queue_.empty()) {
        const Outgoing &head = queue_.front();
        if (txStartUs_ < 0) {
            if (StartOf(head) > clock_.NowUs())
                return;
            Begin(head);
        }
        AwaitLastChar(head);
        const int64_t now = clock_.NowUs();
        const size_t due = BytesToSend(head, now);
        if (due > sent_) {
            // Times as the characters are handed to the line: the write may
            // be preempted by whoever it wakes.
            if (sent_ == 0)
                current_.firstCharUs = now;
            if (due == head.bytes.size())
                current_.lastCharUs = now;
            const long n = output.Put(head.bytes.data() + sent_, due - sent_);
            // Nobody reads the line (or it is gone): the bytes are lost, as on a wire.
            sent_ = n < 0 ? head.bytes.size() : sent_ + static_cast<size_t>(n);
            if (fragment_)
                nextPieceUs_ = clock_.NowUs() + kFragmentGapUs;
        }
        if (sent_ < head.bytes.size())
            return;
        Finish(head, clock_.NowUs(), output);
    }
}

int64_t LinePacer::NextDueUs() const
{
    if (queue_.empty())
        return kNeverUs;
    // The next byte (under --fragment: the last of the next piece) is due
    // when it has had its time on the line.
    const size_t last = fragment_ && pieceEnd_ > sent_ ? pieceEnd_ : sent_ + 1;
    int64_t next = txStartUs_ < 0 ? StartOf(queue_.front()) : txStartUs_ + CharsUs(last);
    if (fragment_)
        next = std::max(next, nextPieceUs_);
    if (LastCharUs(queue_.front()) >= 0)
        next -= kLastCharLeadUs;
    return next;
}

std::vector<LineRecord> LinePacer::Log() const
{
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
}

}  // namespace fxsim

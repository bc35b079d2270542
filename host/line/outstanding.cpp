// SPDX-License-Identifier: MIT
#include "host/line/outstanding.h"

#include "fx3u_driver.h"

#include <algorithm>
#include <limits>

namespace fxhost {

int Outstanding::Add(int replyLength, qint64 sentUs, qint64 earliestUs, qint64 timeoutEndUs,
                     const char *what)
{
    SentFrame f;
    f.id = nextId_++;
    f.replyLength = replyLength;
    f.sentUs = sentUs;
    f.earliestUs = earliestUs;
    f.timeoutEndUs = timeoutEndUs;
    f.what = what;
    frames_.push_back(f);
    return f.id;
}

void Outstanding::Restart(qint64 nowUs)
{
    frames_.clear();
    // Its time-out is long over: the first probe goes at once.
    Add(kAnyLength, nowUs, 0, std::numeric_limits<qint64>::min() / 4, "a frame sent before");
}

Accounting Outstanding::Account(int pieceKind, int length, qint64 firstByteUs)
{
    Accounting a;
    if (pieceKind != FX3U_PIECE_FRAME && pieceKind != FX3U_PIECE_ACK && pieceKind != FX3U_PIECE_NAK)
        return a;
    // Frames are kept in the order they were sent, so those it can answer
    // are the oldest ones.
    size_t eligible = 0;
    while (eligible < frames_.size() && frames_[eligible].earliestUs <= firstByteUs)
        ++eligible;
    // A frame nobody here sent is never the one answered: its answers, if
    // any, account for nothing, and an answer to a later frame sweeps it.
    auto expects = [&](const SentFrame &f) {
        return f.replyLength != kAnyLength
               && (pieceKind == FX3U_PIECE_NAK || f.replyLength == length);
    };
    size_t match = 0;
    while (match < eligible && !expects(frames_[match]))
        ++match;
    if (match == eligible) {
        const bool later = std::any_of(frames_.begin() + eligible, frames_.end(), expects);
        a.kind = later ? Accounting::Impossible : Accounting::Unexpected;
        return a;
    }
    const SentFrame &answered = frames_[match];
    a.kind = Accounting::Answered;
    a.answeredId = answered.id;
    a.what = answered.what;
    a.accounted = int(match) + 1;
    a.afterTimeout = firstByteUs > answered.timeoutEndUs;
    // It may answer any eligible frame of its length: the newest bounds
    // its lateness from below.
    for (size_t i = eligible; i-- > match;) {
        if (expects(frames_[i])) {
            a.latenessUs = firstByteUs - frames_[i].sentUs;
            break;
        }
    }
    frames_.erase(frames_.begin(), frames_.begin() + long(match) + 1);
    return a;
}

void Outstanding::DropSentBefore(qint64 us)
{
    while (!frames_.empty() && frames_.front().sentUs < us)
        frames_.pop_front();
}

bool Outstanding::Holds(int id) const
{
    return std::any_of(frames_.begin(), frames_.end(),
                       [id](const SentFrame &f) { return f.id == id; });
}

int Outstanding::ReplyLengthOf(int id) const
{
    for (const SentFrame &f : frames_) {
        if (f.id == id)
            return f.replyLength;
    }
    return kAnyLength;
}

bool Outstanding::Expects(int replyLength) const
{
    return std::any_of(frames_.begin(), frames_.end(),
                       [replyLength](const SentFrame &f) { return f.replyLength == replyLength; });
}

int Outstanding::LongestExpected() const
{
    int longest = 0;
    for (const SentFrame &f : frames_)
        longest = std::max(longest, f.replyLength);
    return longest;
}

qint64 Outstanding::LastTimeoutEndUs(qint64 orElse) const
{
    return frames_.empty() ? orElse : frames_.back().timeoutEndUs;
}

int ProbeBytesFor(const Outstanding &outstanding)
{
    const int longest = outstanding.LongestExpected();
    for (int bytes = 1; bytes <= kMostProbeBytes; ++bytes) {
        if (Fx3uReadReplyLength(bytes) > longest)
            return bytes;
    }
    for (int bytes = 1; bytes <= kMostProbeBytes; ++bytes) {
        if (!outstanding.Expects(Fx3uReadReplyLength(bytes)))
            return bytes;
    }
    return 0;
}

}  // namespace fxhost

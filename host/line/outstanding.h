// SPDX-License-Identifier: MIT
// Replies on this line do not name their request: a D500 reply and a D100
// reply of the same length look alike, and a controller may answer later
// than anyone waited. So every frame sent is kept, in order, until something
// that came accounts for it; a reply is the answer to a frame only when it
// can be nothing else.
#ifndef FXHOST_OUTSTANDING_H
#define FXHOST_OUTSTANDING_H

#include <QtGlobal>

#include <deque>

namespace fxhost {

// The reply length of a frame nobody here sent: whatever a previous master
// left on the line, or what a line that was just opened may still carry.
constexpr int kAnyLength = 0;

// Nobody answers later than this: entries older are dropped.
constexpr qint64 kLongestAnswerUs = 60 * 1000 * 1000;

struct SentFrame {
    int id = 0;
    int replyLength = kAnyLength;
    qint64 sentUs = 0;  // its last byte went out
    qint64 earliestUs = 0;  // no answer to it can be read before this
    qint64 timeoutEndUs = 0;  // its time-out ends
    const char *what = "";  // for the trace: "request", "probe", ...
};

// What one piece that came made of the outstanding frames.
struct Accounting {
    enum Kind {
        Nothing,  // garbage: it accounts for nothing
        Answered,  // it accounts for `answeredId` and all before it
        Unexpected,  // a whole frame that no outstanding frame expects
        Impossible,  // it would answer a frame it came too early for
    } kind = Nothing;
    int answeredId = -1;
    const char *what = "";  // the answered frame's
    int accounted = 0;  // frames it accounted for, the answered one with them
    // From the last byte of the newest frame it may answer to its first
    // byte: a lower bound on how late the controller answered; -1 unknown.
    qint64 latenessUs = -1;
    bool afterTimeout = false;  // it came after the answered frame's time-out
};

// The frames sent and not yet accounted for, oldest first, for a controller
// that answers in order, whether it queues a request while busy or loses it.
class Outstanding {
public:
    // Adds a frame; returns its id.
    int Add(int replyLength, qint64 sentUs, qint64 earliestUs, qint64 timeoutEndUs,
            const char *what);
    // A line just opened, reopened or switched: it may carry answers to frames
    // of any length that nobody here knows.
    void Restart(qint64 nowUs);
    void Clear() { frames_.clear(); }

    // pieceKind is an FX3U_PIECE_* kind, length its bytes, firstByteUs when
    // its first byte was read. A whole frame of length L accounts for the
    // oldest entry expecting L and all before it, a NAK for the oldest entry
    // of ours and the unknown ones before it, garbage for nothing; only
    // entries it can answer (sent early enough) are considered.
    Accounting Account(int pieceKind, int length, qint64 firstByteUs);
    void DropSentBefore(qint64 us);

    bool Empty() const { return frames_.empty(); }
    // Nothing but a frame of any length is outstanding: the line was just
    // restarted and nothing was sent on it since.
    bool OnlyAny() const
    {
        return frames_.size() == 1 && frames_.front().replyLength == kAnyLength;
    }
    int Size() const { return int(frames_.size()); }
    bool Holds(int id) const;
    // The reply length of frame `id`; kAnyLength when it is not outstanding.
    int ReplyLengthOf(int id) const;
    bool Expects(int replyLength) const;
    int LongestExpected() const;
    // When the last time-out of the outstanding frames ends; `orElse` when none.
    qint64 LastTimeoutEndUs(qint64 orElse) const;

private:
    std::deque<SentFrame> frames_;
    int nextId_ = 1;
};

// Probes read this many bytes at most: far below any controller's limit.
constexpr int kMostProbeBytes = 40;

// The bytes a probe reads so that no outstanding frame expects its reply
// length: the fewest whose reply is longer than every outstanding frame's,
// else the fewest that is free; 0 when none is.
int ProbeBytesFor(const Outstanding &outstanding);

}  // namespace fxhost

#endif

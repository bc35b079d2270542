// SPDX-License-Identifier: MIT
// The paced line model, without a descriptor: when each received byte has
// come over the wire, when each reply may begin, and when each of its
// characters is due. Every line figure of the benchmarks rests on it, so it
// runs on a clock it is given and is tested on a clock that a test moves.
#ifndef FXSIM_LINEPACER_H
#define FXSIM_LINEPACER_H

#include "sim/fragment.h"
#include "sim/options.h"
#include "sim/session.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace fxsim {

// One reply as it went over the line, times in microseconds on the line's clock.
struct LineRecord {
    std::string request;  // the frame answered (a lone ENQ too)
    int replyChars = 0;
    int64_t requestReadUs = 0;  // first byte that came in after the previous reply
    int64_t takenUs = 0;  // the request's last character arrived
    int64_t dueUs = 0;  // the controller had its answer ready
    int64_t firstCharUs = 0;  // the reply's first character was on the line
    int64_t lastCharUs = 0;  // and its last
};

// The microsecond clock the line is timed by.
class LineClock {
public:
    virtual ~LineClock() = default;
    virtual int64_t NowUs() const = 0;
    // Returns once NowUs() has reached `us`.
    virtual void WaitUntilUs(int64_t us) = 0;
};

// Where the characters go.
class LineOutput {
public:
    virtual ~LineOutput() = default;
    // Hands bytes to the line; how many it took, or -1 when they are lost.
    virtual long Put(const char *bytes, size_t size) = 0;
    // The line runs at line.baud from here on.
    virtual void SetRate(const LineSettings &line) = 0;
};

// A wake-up may come tens of microseconds late on a busy machine. The last
// character of a reply is the one the host waits for, so for it the pacer
// asks to be woken this much early and waits out the rest on the clock.
constexpr int64_t kLastCharLeadUs = 50;
// A time that never comes.
constexpr int64_t kNeverUs = INT64_MAX;

class LinePacer {
public:
    LinePacer(Session &session, const Options &options, LineClock &clock);

    // The line's settings now; its rate follows the replies that change it.
    const LineSettings &Line() const { return line_; }

    // Bytes read at `now`. Unpaced, they are taken as they are read. Paced,
    // each is taken when it has come over the wire: one character time after
    // the one before it, or after it was written when the line was idle.
    void Take(const std::string &input, int64_t now);
    // Replies the session gave otherwise (a time-out's NAK, a scan's end).
    void Queue(std::vector<Outgoing> replies);

    // Hands `output` every character due by now, waiting out the last
    // character of a reply when it is due within kLastCharLeadUs.
    void WriteDue(LineOutput &output);
    // Nobody to answer: every queued reply is dropped unsent.
    void Discard();
    // The line went away: replies still queued were meant for its other end.
    void Forget();

    // When WriteDue has something to do next (early by kLastCharLeadUs for a
    // last character), or kNeverUs when nothing is queued.
    int64_t NextDueUs() const;
    // Every reply so far, when Options::logLine is set; safe from any thread.
    std::vector<LineRecord> Log() const;

private:
    int64_t CharsUs(size_t chars) const;
    int64_t StartOf(const Outgoing &o) const;
    size_t BytesDue(const Outgoing &o, int64_t now) const;
    size_t BytesToSend(const Outgoing &head, int64_t now);
    int64_t LastCharUs(const Outgoing &o) const;
    void AwaitLastChar(const Outgoing &o);
    void Begin(const Outgoing &o);
    void Finish(const Outgoing &o, int64_t now, LineOutput &output);
    void SetRate(int baud, LineOutput &output);

    Session &session_;
    LineSettings line_;
    const bool pace_;
    const bool fragment_;
    const bool logLine_;
    LineClock &clock_;
    Fragmenter fragmenter_;
    size_t pieceEnd_ = 0;  // --fragment: end of the piece of the head reply being sent
    int64_t nextPieceUs_ = 0;  // --fragment: no piece before this

    // Receiving: the last byte read so far has arrived at rxFreeUs_. Sending:
    // the head reply began at txStartUs_ (-1 while it waits), sent_ of its
    // bytes are out, and the line is free again at txFreeUs_.
    int64_t rxFreeUs_ = 0;
    std::deque<Outgoing> queue_;
    size_t sent_ = 0;
    int64_t txStartUs_ = -1;
    int64_t txFreeUs_ = 0;

    mutable std::mutex logMutex_;
    std::vector<LineRecord> log_;
    LineRecord current_;  // of the head reply
    int64_t requestReadUs_ = 0;
    bool awaitingRequest_ = true;
};

}  // namespace fxsim

#endif

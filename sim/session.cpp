// SPDX-License-Identifier: MIT
#include "sim/session.h"

#include "sim/controller.h"
#include "sim/faults.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/replay.h"
#include "sim/scancycle.h"
#include "sim/speed.h"
#include "sim/systemdevices.h"
#include "sim/trace.h"
#include "sim/wire.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fxsim {
namespace {

// Longer than the longest frame (a write of 255 bytes is 523): a line that
// sends more without ETX is not sending a frame.
constexpr size_t kLongestFrame = 600;

}  // namespace

struct Session::State {
    State(Memory &m, const Options &o)
        : options(o), controller(m, o.maxBytes), faults(o.faults), scan(o.timing, o.faults.seed),
          system(m, o.model, o.timing, o.faults.seed)
    {
    }

    Options options;
    Controller controller;
    FaultInjector faults;
    ScanCycle scan;
    SystemDevices system;
    mutable std::mutex mutex;
    FaultCounts counts;
    bool answering = true;
    bool inFrame = false;
    size_t etxAt = 0;  // index of ETX in `frame`, 0 while none came
    std::string frame;
    int64_t lastByteUs = 0;
    int baud = options.line.baud;  // the port's rate, after any switch

    void Note(int64_t now, const char *what, const std::string &bytes) const
    {
        if (options.trace)
            Trace(now / 1000, what, bytes);
    }

    // `request` is what is answered, complete at `now`. A switch the
    // controller acknowledged (switchBaud) happens whatever becomes of the
    // ACK on the line, unless the controller answers NAK instead; a restart
    // happens in any case.
    // `dueUs`, when given, replaces the scan's answer time.
    void Send(std::string reply, const std::string &request, int64_t now,
              std::vector<Outgoing> *out, int switchBaud = 0, bool restart = false,
              int64_t dueUs = -1)
    {
        const FaultDecision d = faults.Draw();
        const int baudAfter = restart ? kPortStartBaud : d.kind == FaultKind::Nak ? 0 : switchBaud;
        counts.switches += !restart && baudAfter > 0;
        if (baudAfter)
            baud = baudAfter;
        const int64_t answerAt = dueUs >= 0 ? dueUs : scan.AnswerAtUs(now);
        switch (d.kind) {
        case FaultKind::Drop:
            ++counts.dropped;
            Note(now, "dropped", reply);
            if (baudAfter)
                out->push_back({std::string(), answerAt, request, now, baudAfter});
            return;
        case FaultKind::Corrupt:
            ++counts.corrupted;
            reply = CorruptReply(reply);
            break;
        case FaultKind::Nak:
            ++counts.naked;
            reply = std::string(1, kNak);
            break;
        case FaultKind::Truncate:
            ++counts.truncated;
            reply = TruncateReply(reply);
            break;
        case FaultKind::None:
            break;
        }
        int64_t due = answerAt;
        if (d.delay) {
            ++counts.delayed;
            due += int64_t(options.faults.delayMs) * 1000;
        }
        if (reply.empty() && !baudAfter)
            return;
        ++counts.replies;
        Note(now, d.kind == FaultKind::None ? "out" : "out*", reply);
        out->push_back({reply, due, request, now, baudAfter});
    }

    // The rate of a speed switch this frame is, when it was acknowledged.
    int SwitchOf(const std::string &reply) const
    {
        if (reply != std::string(1, kAck))
            return 0;
        return std::max(0, SwitchedBaud(frame.substr(1, frame.size() - 4)));
    }

    // --reset-after: once, after the Nth request.
    bool RestartDue(int64_t now)
    {
        if (options.resetAfter <= 0 || counts.restarts > 0
            || counts.requests < uint64_t(options.resetAfter))
            return false;
        ++counts.restarts;
        Note(now, "restart", std::string());
        return true;
    }

    // Under --replay-timing: the reply's first byte reaches the host the
    // captured turnaround after the request's first byte left it. Paced, the
    // request took its wire time to come in and the reply's first byte takes
    // a character time to go out. Never before the request is in.
    int64_t CapturedDueUs(const CapturedExchange &e, int64_t now) const
    {
        if (!options.replayTiming)
            return -1;
        LineSettings line = options.line;
        line.baud = baud;
        const double charUs = options.pace ? CharTimeUs(line) : 0;
        const int64_t wireUs = std::llround(charUs * double(e.request.size() + 1));
        return std::max(now, now + e.turnaroundUs - wireUs);
    }

    // With --replay, the answer captured for these bytes; false when the
    // capture has none, which is told once per request.
    bool Replayed(const std::string &request, int64_t now, std::vector<Outgoing> *out)
    {
        if (!options.replay)
            return false;
        const std::optional<CapturedExchange> e = options.replay->Next(request);
        if (!e) {
            if (options.replay->FirstMiss(request))
                std::fputs(MissNote(request).c_str(), stderr);
            return false;
        }
        if (e->reply.empty())
            Note(now, "silent", std::string());
        const bool isFrame = request.size() > 1;
        Send(e->reply, request, now, out, isFrame ? SwitchOf(e->reply) : 0,
             isFrame && RestartDue(now), CapturedDueUs(*e, now));
        return true;
    }

    void Complete(int64_t now, std::vector<Outgoing> *out)
    {
        inFrame = false;
        ++counts.requests;
        Note(now, "in", frame);
        if (!answering) {
            ++counts.ignored;
            return;
        }
        // Read at the END that answers it, as the controller serves its port.
        system.AtScan(scan.ScanOfAnswer(now));
        if (Replayed(frame, now, out))
            return;
        std::string reply = controller.Answer(frame);
        if (reply == std::string(1, kNak))
            ++counts.rejected;
        Send(reply, frame, now, out, SwitchOf(reply), RestartDue(now));
    }

    // A frame that stopped before its checksum is answered with NAK.
    void DiscardPartial(int64_t now, std::vector<Outgoing> *out)
    {
        inFrame = false;
        ++counts.partial;
        Note(now, "partial", frame);
        if (!answering) {
            ++counts.ignored;
            return;
        }
        ++counts.rejected;
        Send(std::string(1, kNak), frame, now, out);
    }

    void Enquiry(int64_t now, std::vector<Outgoing> *out)
    {
        ++counts.enquiries;
        Note(now, "in", std::string(1, kEnq));
        if (!answering) {
            ++counts.ignored;
            return;
        }
        if (Replayed(std::string(1, kEnq), now, out))
            return;
        ++counts.replies;
        Note(now, "out", std::string(1, kAck));
        out->push_back({std::string(1, kAck), scan.AnswerAtUs(now), std::string(1, kEnq), now});
    }

    void TakeOutside(char c, int64_t now, std::vector<Outgoing> *out)
    {
        if (c == kStx) {
            inFrame = true;
            etxAt = 0;
            frame.assign(1, c);
        } else if (c == kEnq) {
            Enquiry(now, out);
        } else {
            ++counts.garbage;
        }
    }

    void TakeInside(char c, int64_t now, std::vector<Outgoing> *out)
    {
        if (c == kStx) {
            // The sender gave the frame up and began again.
            ++counts.partial;
            Note(now, "cut", frame);
            frame.assign(1, c);
            etxAt = 0;
            return;
        }
        frame.push_back(c);
        if (c == kEtx && etxAt == 0)
            etxAt = frame.size() - 1;
        if (etxAt != 0 && frame.size() == etxAt + 3)
            Complete(now, out);
        else if (frame.size() > kLongestFrame)
            DiscardPartial(now, out);
    }

    int64_t GapUs() const { return int64_t(options.frameGapMs) * 1000; }
    bool GapPassed(int64_t now) const { return inFrame && now - lastByteUs >= GapUs(); }
};

Session::Session(Memory &memory, const Options &options) : state_(new State(memory, options))
{
}

Session::~Session() = default;

std::vector<Outgoing> Session::Feed(const std::string &input, int64_t nowUs)
{
    State &s = *state_;
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<Outgoing> out;
    if (s.GapPassed(nowUs))
        s.DiscardPartial(nowUs, &out);
    for (char c : input) {
        if (s.inFrame)
            s.TakeInside(c, nowUs, &out);
        else
            s.TakeOutside(c, nowUs, &out);
    }
    if (!input.empty())
        s.lastByteUs = nowUs;
    return out;
}

std::vector<Outgoing> Session::Poll(int64_t nowUs)
{
    State &s = *state_;
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<Outgoing> out;
    if (s.GapPassed(nowUs))
        s.DiscardPartial(nowUs, &out);
    return out;
}

int64_t Session::NextDeadlineUs() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->inFrame ? state_->lastByteUs + state_->GapUs() : -1;
}

void Session::SetAnswering(bool answering)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->answering = answering;
}

void Session::NoteMisheard(const std::string &input, int64_t nowUs)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->counts.misheard;
    state_->Note(nowUs, "misheard", input);
}

FaultCounts Session::Counts() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->counts;
}

}  // namespace fxsim

// SPDX-License-Identifier: MIT
// One controller's side of a byte stream, without I/O: framing, answering,
// timing and fault injection on a clock the caller passes in.
#ifndef FXSIM_SESSION_H
#define FXSIM_SESSION_H

#include "sim/memory.h"
#include "sim/options.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fxsim {

struct FaultCounts {
    uint64_t requests = 0;  // complete frames received (answered or not)
    uint64_t enquiries = 0;  // ENQ received
    uint64_t replies = 0;  // replies sent, whole or truncated
    uint64_t rejected = 0;  // frames answered with NAK because they could not be taken
    uint64_t partial = 0;  // frames not completed within the gap, or cut by a new STX
    uint64_t garbage = 0;  // bytes skipped outside any frame
    uint64_t ignored = 0;  // frames and ENQ received while not answering
    uint64_t dropped = 0;
    uint64_t corrupted = 0;
    uint64_t naked = 0;
    uint64_t truncated = 0;
    uint64_t delayed = 0;
    uint64_t switches = 0;  // speed switches acknowledged
    uint64_t restarts = 0;  // restarts of --reset-after
    uint64_t misheard = 0;  // reads that came at another speed than the port's
};

// A reply and the time (us, on the caller's clock) at which to send it, with
// the request it answers and the time that request was complete.
struct Outgoing {
    std::string bytes;
    int64_t dueUs;
    std::string request;
    int64_t takenUs;
    int baudAfter = 0;  // the line runs at this rate once the bytes are out (0: unchanged)
};

// The byte-stream side without I/O: framing, answering, the controller's
// timing and fault injection, on a microsecond clock the caller passes in.
class Session {
public:
    Session(Memory &memory, const Options &options);
    ~Session();
    // Bytes received at nowUs; returns the replies they complete.
    std::vector<Outgoing> Feed(const std::string &input, int64_t nowUs);
    // Discards a frame that has not been completed within the gap (answered
    // with NAK). Call it when NextDeadlineUs has passed.
    std::vector<Outgoing> Poll(int64_t nowUs);
    // When Poll has something to do, or -1.
    int64_t NextDeadlineUs() const;
    void SetAnswering(bool answering);
    // Bytes that came at another speed than the port's: not taken, counted.
    void NoteMisheard(const std::string &input, int64_t nowUs);
    FaultCounts Counts() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace fxsim

#endif

// SPDX-License-Identifier: MIT
// --replay: the simulated controller answers as a captured one did. Each
// request gets the replies captured for the same bytes, in capture order and
// then from the first again; memory holds what the captured reads returned,
// for the requests the capture does not hold.
#ifndef FXSIM_REPLAY_H
#define FXSIM_REPLAY_H

#include "sim/capture.h"
#include "sim/memory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fxsim {

// One request of a capture and what came back for it.
struct CapturedExchange {
    std::string request;
    std::string reply;  // empty: nothing came
    int64_t turnaroundUs = 0;  // the reply's first byte after the request's (0 when none came)
};

// Pairs each outbound packet with the first inbound one after it, before the
// next outbound, that the host did not discard; without one it got nothing.
// Discarded input (stale bytes, a late reply) answers no request.
std::vector<CapturedExchange> PairExchanges(const std::vector<CapturedPacket> &packets);

class Replay {
public:
    explicit Replay(const std::vector<CapturedExchange> &exchanges, size_t cutAt = kWhole);

    // The next exchange captured for these request bytes; none when the
    // capture holds no such request.
    std::optional<CapturedExchange> Next(const std::string &request);
    // True the first time it is told of a request the capture does not hold.
    bool FirstMiss(const std::string &request);
    // Writes into memory what the well-formed replies to captured reads
    // returned, in capture order; returns how many it took.
    int Seed(Memory &memory) const;
    size_t DistinctRequests() const { return queues_.size(); }
    // Where the capture was cut off (kWhole when it was not).
    size_t CutAt() const { return cutAt_; }

private:
    struct Queue {
        std::vector<CapturedExchange> exchanges;
        size_t next = 0;
    };
    std::vector<CapturedExchange> all_;
    size_t cutAt_;
    std::mutex mutex_;
    std::map<std::string, Queue> queues_;
    std::set<std::string> missed_;
};

// Reads, pairs and queues a capture file; null with a message when it cannot.
std::shared_ptr<Replay> LoadReplay(const std::string &path, std::string *error);

// The stderr line for a request the capture does not hold; control bytes as \xNN.
std::string MissNote(const std::string &request);
// The stderr lines that tell what a replay rests on: its requests, the reads
// that seeded the memory, that the rest is zero (`zeros`: no model was asked
// for) and, when it was cut off, where.
std::string ReplayNote(const std::string &path, const Replay &replay, int seeded, bool zeros);

}  // namespace fxsim

#endif

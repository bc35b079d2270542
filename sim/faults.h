// SPDX-License-Identifier: MIT
// What may go wrong with a reply and how likely, the seeded choice of it,
// and the damaged replies.
#ifndef FXSIM_FAULTS_H
#define FXSIM_FAULTS_H

#include <cstdint>
#include <random>
#include <string>

namespace fxsim {

// Probabilities 0..1 per reply. One draw picks at most one of drop, corrupt,
// nak and truncate (in that order, their sum at most 1); delay is drawn
// independently and may come on top of corrupt, nak or truncate.
struct Faults {
    double drop = 0;
    double corrupt = 0;
    double nak = 0;
    double truncate = 0;
    double delay = 0;
    int delayMs = 500;
    uint32_t seed = 1;
};

enum class FaultKind { None, Drop, Corrupt, Nak, Truncate };

struct FaultDecision {
    FaultKind kind = FaultKind::None;
    bool delay = false;
};

class FaultInjector {
public:
    explicit FaultInjector(const Faults &faults);
    // Two draws per reply, whatever the outcome, so a seed replays exactly.
    FaultDecision Draw();

private:
    double Uniform();
    Faults faults_;
    std::mt19937 random_;
};

// A data reply with its last checksum digit changed; a single byte with its
// lowest bit flipped (ACK 0x06 becomes 0x07).
std::string CorruptReply(const std::string &reply);
// The first half of the reply (nothing of a single byte).
std::string TruncateReply(const std::string &reply);

}  // namespace fxsim

#endif

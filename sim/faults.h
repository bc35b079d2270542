// Seeded choice of what goes wrong with a reply, and the damaged replies.
#ifndef FXSIM_FAULTS_H
#define FXSIM_FAULTS_H

#include "sim/simulator.h"

#include <random>
#include <string>

namespace fxsim {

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

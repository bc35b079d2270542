// SPDX-License-Identifier: MIT
#include "sim/faults.h"

#include "sim/wire.h"

namespace fxsim {

FaultInjector::FaultInjector(const Faults &faults) : faults_(faults), random_(faults.seed)
{
}

// From the raw 32-bit output: mt19937's sequence is fixed by the standard,
// unlike the distributions.
double FaultInjector::Uniform()
{
    return random_() / 4294967296.0;
}

FaultDecision FaultInjector::Draw()
{
    const double u = Uniform();
    const double v = Uniform();
    FaultDecision d;
    const double limits[] = {faults_.drop, faults_.corrupt, faults_.nak, faults_.truncate};
    const FaultKind kinds[] = {FaultKind::Drop, FaultKind::Corrupt, FaultKind::Nak,
                               FaultKind::Truncate};
    double edge = 0;
    for (int i = 0; i < 4 && d.kind == FaultKind::None; ++i) {
        edge += limits[i];
        if (u < edge)
            d.kind = kinds[i];
    }
    d.delay = d.kind != FaultKind::Drop && v < faults_.delay;
    return d;
}

std::string CorruptReply(const std::string &reply)
{
    std::string out = reply;
    if (out.size() == 1) {
        out[0] = static_cast<char>(out[0] ^ 1);
        return out;
    }
    if (out.size() >= 4) {
        char &digit = out.back();
        digit = digit == '0' ? '1' : '0';
    }
    return out;
}

std::string TruncateReply(const std::string &reply)
{
    return reply.substr(0, reply.size() / 2);
}

}  // namespace fxsim

// SPDX-License-Identifier: MIT
// --fragment: a reply handed to the line in random small pieces, as a serial
// device server forwards whatever it has gathered at each moment.
#ifndef FXSIM_FRAGMENT_H
#define FXSIM_FRAGMENT_H

#include <cstddef>
#include <cstdint>
#include <random>

namespace fxsim {

// Pieces are 1 to this many bytes long, and this far apart, so that the
// receiver sees them as separate arrivals.
constexpr size_t kLongestFragment = 5;
constexpr int64_t kFragmentGapUs = 2000;

class Fragmenter {
public:
    // Its own generator: the fault draws of a seed stay the same with or
    // without fragments.
    explicit Fragmenter(uint32_t seed) : random_(seed ^ 0x9E3779B9u) { }
    // The length of the next piece, 1 to kLongestFragment.
    size_t Next() { return 1 + random_() % kLongestFragment; }

private:
    std::mt19937 random_;
};

}  // namespace fxsim

#endif

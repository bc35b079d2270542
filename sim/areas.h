// SPDX-License-Identifier: MIT
// The controller's device areas as the simulated controller knows them: how
// each is named and numbered. The names are the host interface's; the rest
// are the controller's facts, stated here and not taken from the driver, so
// that the end-to-end tests check the driver's catalogue against something
// it did not write.
#ifndef FXSIM_AREAS_H
#define FXSIM_AREAS_H

#include <cstdint>
#include <string>

namespace fxsim {

// None names no area.
enum class Area : uint8_t { X, Y, M, SM, S, T, C, D, D_bit, SD, R, TV, CV, C32, None };

constexpr int kAreaCount = 14;

struct AreaFacts {
    Area area;
    const char *name;  // as a device text begins: "SD"
    int radix;  // of its numbers: X and Y count in octal
    int firstNumber;  // of its first element: SM8000, C200
    // D_bit names one bit of a D register, "D100.3"; its numbers run
    // register * 16 + bit.
    bool bitOfWord;
};

// The facts of an area; null for Area::None.
const AreaFacts *FactsOf(Area area);
// The area of an exact name; Area::None for any other.
Area AreaOfName(const std::string &name);
// Bit memory: X, Y, M, SM, S, T and C.
inline bool IsBitArea(Area a)
{
    return a <= Area::C;
}

}  // namespace fxsim

#endif

// SPDX-License-Identifier: MIT
// What the harnesses draw from their input that more than one of them needs.
#ifndef FX_FUZZ_PICK_H
#define FX_FUZZ_PICK_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

namespace fxfuzz {

// An address number for an area of `size` elements: near its start, around
// its end, anywhere inside, or any 16- or 32-bit number, so that the checks
// at the edges and past them are reached as often as the inside.
inline int64_t PickAddress(FuzzedDataProvider &in, int size)
{
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
        return in.ConsumeIntegralInRange(0, 300);
    case 1:
        return size - 24 + in.ConsumeIntegralInRange(0, 48);
    case 2:
        return in.ConsumeIntegralInRange(0, size);
    case 3:
        return in.ConsumeIntegral<int16_t>();
    default:
        return in.ConsumeIntegral<int32_t>();
    }
}

}  // namespace fxfuzz

#endif

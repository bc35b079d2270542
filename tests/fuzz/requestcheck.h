// SPDX-License-Identifier: MIT
// What a request record must be, judged from the protocol alone: the frame's
// form, checksum and length, a byte count that fits its field, and an
// address range that lies inside the area the record names. The controller's
// memory layout comes from the simulator's map, not from the driver's.
#ifndef FX_FUZZ_REQUESTCHECK_H
#define FX_FUZZ_REQUESTCHECK_H

#include "address/catalogue.h"
#include "fx3u_driver.h"
#include "sim/memory.h"

#include <cstdint>
#include <string>

namespace fxfuzz {

enum class RequestKind { Read, Write, Force };

// Elements of one area's image: bits for the bit areas, words, or 32-bit
// counters. D_bit requests cover D words.
struct Span {
    fx::Area area = fx::Area::None;
    int first = 0;
    int count = 0;
    bool Holds(fx::Area a, int element) const
    {
        return a == area && element >= first && element - first < count;
    }
};

struct Request {
    RequestKind kind = RequestKind::Read;
    fxsim::Map map = fxsim::Map::Device;
    uint32_t address = 0;  // first byte (read, write) or device number (force)
    int bytes = 0;  // data bytes read or written
    Span span;  // the image elements the request covers
};

// Empty when the record is a well-formed request for its item; otherwise what
// is wrong with it. Fills *out when well formed.
std::string CheckRequest(const FrameInfo &frame, Request *out);

// The image area an item's name stands for (D for D_bit), None for others.
fx::Area ImageArea(const QString &name);

}  // namespace fxfuzz

#endif

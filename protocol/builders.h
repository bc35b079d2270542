// SPDX-License-Identifier: MIT
// The request builders: turn one record into the frames of its exchange, as
// values. They know nothing of the lists or the exchange in flight; the
// scheduler queues what they return.
#ifndef FX_PROTOCOL_BUILDERS_H
#define FX_PROTOCOL_BUILDERS_H

#include "address/catalogue.h"
#include "fx3u_driver.h"

#include <cstdint>

namespace fx {

// opKind of the register read that opens a bit write into a data register:
// its reply also completes the word write queued behind it.
constexpr int32_t kBitWriteRead = FX3U_OP_BIT_WRITE_READ;

// The frames of one exchange, in the order they go out (none, one or two),
// and the area of the record they serve.
struct ExchangeFrames {
    static constexpr int kMaxFrames = 2;
    FrameInfo frames[kMaxFrames] {};
    int count = 0;
    Area area = Area::None;

    // The next frame, to be filled in place: it keeps the request buffer of
    // whatever it held before, so that building it again need not allocate.
    FrameInfo &next() { return frames[count++]; }
    // No frames, for the area's record; the frames' buffers stay for reuse.
    void restart(Area of)
    {
        count = 0;
        area = of;
    }
};

// The elements of a write that went out and their value bytes, in the
// record's units.
struct WrittenPart {
    int32_t start = 0;
    int32_t count = 0;
    QByteArray data;
};

// A write's frames and the part of the record that went out, which the
// image shows while the link is healthy.
struct WriteExchange {
    ExchangeFrames exchange;
    bool showsInImage = false;
    WrittenPart shown;
};

// One read frame for a read block of `area`, two for an SD block that
// crosses element 255. `heldElements` is how many address numbers of the
// area the caller keeps (bits of a bit device or of D_bit, else elements):
// a read is cut there, as no reply beyond it is of use. M blocks are cut at
// M3071, where the map of M ends; a block wholly beyond either, of no area,
// or of a negative size gives no frame.
ExchangeFrames MakeReadFrames(const VarInfo &block, Area area, int heldElements);
// The same frames built into `out` in place of what it held.
void BuildReadFrames(const VarInfo &block, Area area, int heldElements, ExchangeFrames &out);
// A force frame for a bit area, a word-write frame for a word area (cut at
// the area's end, missing value bytes sent as 0), or for D_bit a read of the
// register followed by its word write with data 0000, which the exchange
// loop fills in from the read (digits 10..13, checksum 15..16). A write that
// starts outside its area gives no frame. `shown` is the part that went out
// (the whole record for X, which is not written to the controller); a D_bit
// write never shows in the image from here.
WriteExchange MakeWriteFrames(const VarInfo &record, Area area);
// The same frames built into `out` in place of what it held; whether the
// image shows the write, and then what it shows in `shown`. When it gives
// frames the record moves into the item of the last one, so that the record
// the write list holds is not copied; otherwise it is left as it was.
bool BuildWriteFrames(VarInfo &&record, Area area, ExchangeFrames &out, WrittenPart &shown);

}  // namespace fx

#endif

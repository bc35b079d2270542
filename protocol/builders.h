// The request builders: turn the head record of a list into request records
// on frameList. Called only by the scheduler, with listMutex held.
#ifndef FX_PROTOCOL_BUILDERS_H
#define FX_PROTOCOL_BUILDERS_H

#include "fx3u_driver.h"

#include <cstdint>

class Mitsubishi_FX3U_FX3G;

namespace fx {

// opKind of the register read that opens a bit write into a data register:
// its reply also completes the word write queued behind it.
constexpr int32_t kBitWriteRead = FX3U_OP_BIT_WRITE_READ;

// One read frame for a read block, two for an SD block that crosses element
// 255. M blocks are cut at M3071, where the map of M ends; a block wholly
// beyond it, of no area, or of a negative size queues nothing.
void MakeReadFrames(Mitsubishi_FX3U_FX3G &driver, const VarInfo &block);
// A force frame for a bit area, a word-write frame for a word area (cut at
// the area's end, missing value bytes sent as 0), or for "D_bit" a read of
// the register followed by its word write with data 0000, which the exchange
// loop fills in from the read (digits 10..13, checksum 15..16). A write that
// starts outside its area queues nothing. While the link is healthy, the
// part that went out (the whole record for X) is then applied to the image;
// a "D_bit" record never is.
void MakeWriteFrames(Mitsubishi_FX3U_FX3G &driver, const VarInfo &record);

}  // namespace fx

#endif

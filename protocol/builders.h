// The request builders: turn the head record of a list into request records
// on frameList. Called only by the scheduler, with listMutex held.
#ifndef FX_PROTOCOL_BUILDERS_H
#define FX_PROTOCOL_BUILDERS_H

#include "fx3u_driver.h"

class Mitsubishi_FX3U_FX3G;

namespace fx {

// One read frame for a read block, two for an SD block that crosses element 255.
void MakeReadFrames(Mitsubishi_FX3U_FX3G &driver, const VarInfo &block);
// A force or word-write frame for a write record, then the image step.
void MakeWriteFrames(Mitsubishi_FX3U_FX3G &driver, const VarInfo &record);

}  // namespace fx

#endif

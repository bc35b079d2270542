// SPDX-License-Identifier: MIT
// Storing a checked data reply into the local image: the image array of the
// request's area is picked here, the decoders of protocol/ fill it.
#ifndef FX_CORE_DECODE_H
#define FX_CORE_DECODE_H

#include "address/catalogue.h"
#include "fx3u_driver.h"
#include "protocol/replyform.h"
#include "vars/image.h"

namespace fx {

// Stores a checked data reply where `request` was reading, in the image
// array of `area` (D_bit: whole data registers); nothing outside the array.
// The caller holds imageMutex.
void DecodeReply(const FrameInfo &request, Area area, ReplyBytes reply, LocalImage &image);

}  // namespace fx

#endif

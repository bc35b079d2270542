// SPDX-License-Identifier: MIT
// Picking the image array a good data reply lands in.
#include "core/decode.h"

#include "protocol/decoders.h"

namespace fx {

void DecodeReply(const FrameInfo &request, Area area, ReplyBytes reply, LocalImage &image)
{
    // A D_bit read fetches whole data registers.
    const ImageTarget target = TargetOf(image, area == Area::D_bit ? Area::D : area);
    switch (target.cells) {
    case Cells::Bits:
        DecodeBits(request, reply, target.bits.bytes, target.bits.bits / 8);
        break;
    case Cells::Words:
        DecodeWords(request, reply, target.words.words, target.words.count);
        break;
    case Cells::Dwords:
        DecodeDwords(request, reply, target.dwords.values, target.dwords.count);
        break;
    case Cells::WordBits:
    case Cells::None:
        break;
    }
}

}  // namespace fx

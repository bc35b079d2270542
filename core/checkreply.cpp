// SPDX-License-Identifier: MIT
// Checking a reply against the request in flight, and applying what a good
// one says to the instance: the image, and the bit write waiting behind it.
#include "core/decode.h"
#include "core/driver.h"
#include "core/exchange.h"
#include "protocol/bitwrite.h"
#include "protocol/decoders.h"
#include "protocol/replyform.h"

#include <QMutexLocker>

namespace fx {
namespace {

constexpr int kAnyLength = -1;

// The register read of a bit write: its last word goes into the word write
// waiting behind it.
void PatchWaitingBitWrite(InFlight &frames, ReplyBytes reply)
{
    const FrameInfo &head = frames.head();
    uint16_t word = 0;
    if (frames.area() == Area::D_bit && head.item.opKind == kBitWriteRead && frames.size() > 1
        && LastWord(head, reply, word))
        PatchBitWrite(frames.at(1), frames.area(), word);
}

// After the controller acknowledged a bit write into a data register: the
// image's register holds the word that was written.
void CompleteBitWrite(Mitsubishi_FX3U_FX3G &d, const FrameInfo &written, Area area)
{
    int reg = 0;
    uint16_t word = 0;
    if (!WrittenRegisterWord(written, area, reg, word))
        return;
    QMutexLocker lock(&d.imageMutex);
    const WordSpan words = TargetOf(d.image, Area::D).words;
    if (reg < words.count)
        words.words[reg] = word;
}

}  // namespace

int GiveUpCode(int base, int hostCode)
{
    return Fx3uGiveUpCode(base, hostCode);
}

int CheckReply(Mitsubishi_FX3U_FX3G &d, const QByteArray &reply, int length)
{
    const FrameInfo &head = d.frameList.head();
    const int t = head.item.hostCode;
    if (length == 0)
        return GiveUpCode(kNoReply, t);
    if (length != head.replyLength && head.replyLength != kAnyLength)
        return GiveUpCode(kWrongLength, t);
    const ReplyBytes bytes = BytesOf(reply);
    switch (ClassifyReply(bytes.bytes, bytes.size, length)) {
    case kDataFrame: {
        QMutexLocker lock(&d.imageMutex);
        DecodeReply(head, d.frameList.area(), bytes, d.image);
        PatchWaitingBitWrite(d.frameList, bytes);
        return kGoodReply;
    }
    case kAcknowledge:
        CompleteBitWrite(d, head, d.frameList.area());
        return kGoodReply;
    default:
        return GiveUpCode(kBadReply, t);
    }
}

}  // namespace fx

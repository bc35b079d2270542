// Checking a reply against the request in flight, on the reply's raw bytes.
#include "core/decode.h"
#include "core/driver.h"
#include "core/exchange.h"
#include "protocol/frames.h"

#include <QMutexLocker>

namespace fx {
namespace {

constexpr int kAnyLength = -1;

// The two checksum digits after the ETX at `etx`, upper-case only.
bool ChecksumMatches(const char *reply, int size, int etx)
{
    const int sum = FrameChecksum(reply, size, etx);
    return reply[etx + 1] == HexDigit(sum >> 4) && reply[etx + 2] == HexDigit(sum);
}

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

int ReplyCheck(const char *reply, int size, int length)
{
    if (length > size)
        return kBadForm;
    if (length == 1)
        return reply[0] == FX3U_ACK ? kAcknowledge : kBadForm;
    // STX, at least one data byte of two digits, ETX and two checksum digits.
    if (length <= 5)
        return kBadForm;
    const int etx = length - 3;
    if (reply[0] != FX3U_STX || reply[etx] != FX3U_ETX)
        return kBadForm;
    return ChecksumMatches(reply, size, etx) ? kDataFrame : kBadForm;
}

int ReplyCheck(const QByteArray &reply, int length)
{
    const ReplyBytes bytes = BytesOf(reply);
    return ReplyCheck(bytes.bytes, bytes.size, length);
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
    switch (ReplyCheck(bytes.bytes, bytes.size, length)) {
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

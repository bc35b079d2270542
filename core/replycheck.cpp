// Checking a reply against the request in flight.
#include "core/decode.h"
#include "core/driver.h"
#include "core/exchange.h"
#include "protocol/frames.h"

#include <QMutexLocker>

namespace fx {
namespace {

constexpr char kAck = 0x06;
constexpr int kAnyLength = -1;

// The two checksum digits after the ETX at `etx`, upper-case only.
bool ChecksumMatches(const QByteArray &reply, int etx)
{
    const int sum = FrameChecksum(reply, etx);
    return reply.at(etx + 1) == HexDigit(sum >> 4) && reply.at(etx + 2) == HexDigit(sum);
}

}  // namespace

int GiveUpCode(int base, int hostCode)
{
    return Fx3uGiveUpCode(base, hostCode);
}

int ReplyCheck(const QByteArray &reply, int length)
{
    if (length > reply.size())
        return kBadForm;
    if (length == 1)
        return reply.at(0) == kAck ? kAcknowledge : kBadForm;
    // STX, at least one data byte of two digits, ETX and two checksum digits.
    if (length <= 5)
        return kBadForm;
    const int etx = length - 3;
    if (reply.at(0) != kStx || reply.at(etx) != kEtx)
        return kBadForm;
    return ChecksumMatches(reply, etx) ? kDataFrame : kBadForm;
}

int CheckReply(Mitsubishi_FX3U_FX3G &d, const QByteArray &reply, int length)
{
    const FrameInfo &head = d.frameList.head();
    const int t = head.item.hostCode;
    if (length == 0)
        return GiveUpCode(kNoReply, t);
    if (length != head.replyLength && head.replyLength != kAnyLength)
        return GiveUpCode(kWrongLength, t);
    switch (ReplyCheck(reply, length)) {
    case kDataFrame: {
        QMutexLocker lock(&d.imageMutex);
        DecodeReply(d, reply);
        return kGoodReply;
    }
    case kAcknowledge:
        CompleteBitWrite(d, head);
        return kGoodReply;
    default:
        return GiveUpCode(kBadReply, t);
    }
}

}  // namespace fx

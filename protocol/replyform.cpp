// SPDX-License-Identifier: MIT
// Telling a reply's form from its raw bytes, before anything is decoded.
#include "protocol/replyform.h"

#include "fx3u_driver.h"
#include "protocol/frames.h"

namespace fx {
namespace {

// The two checksum digits after the ETX at `etx`, upper-case only.
bool ChecksumMatches(const char *reply, int size, int etx)
{
    const int sum = FrameChecksum(reply, size, etx);
    return reply[etx + 1] == HexDigit(sum >> 4) && reply[etx + 2] == HexDigit(sum);
}

}  // namespace

ReplyForm ClassifyReply(const char *reply, int size, int length)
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

ReplyForm ClassifyReply(const QByteArray &reply, int length)
{
    const ReplyBytes bytes = BytesOf(reply);
    return ClassifyReply(bytes.bytes, bytes.size, length);
}

}  // namespace fx

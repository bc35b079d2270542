// SPDX-License-Identifier: MIT
// The form of a controller's reply: a data frame whose checksum matches, the
// lone acknowledge, or neither. Pure functions on the reply's raw bytes.
#ifndef FX_PROTOCOL_REPLYFORM_H
#define FX_PROTOCOL_REPLYFORM_H

#include <QByteArray>
#include <algorithm>
#include <climits>
#include <cstdint>

namespace fx {

// A reply as the checks and the decoders see it: its bytes and their number.
struct ReplyBytes {
    const char *bytes;
    int size;
};

// The bytes of a reply; one of more than INT_MAX bytes counts as that many.
inline ReplyBytes BytesOf(const QByteArray &reply)
{
    return {reply.constData(), static_cast<int>(std::min<int64_t>(reply.size(), INT_MAX))};
}

enum ReplyForm : int { kBadForm = 0, kDataFrame = 1, kAcknowledge = 2 };

// Form and checksum of the first `length` bytes of a reply of `size` bytes:
// a single ACK, or STX, data, ETX and the two upper-case digits of the sum
// of everything after STX up to ETX.
ReplyForm ClassifyReply(const char *reply, int size, int length);
ReplyForm ClassifyReply(const QByteArray &reply, int length);

}  // namespace fx

#endif

// SPDX-License-Identifier: MIT
// fxsim's reader of the captures fxhost writes: pcapng, little-endian, one
// interface, a packet block per frame with its direction and comment.
// Written from the file format; it shares no code with fxhost's writer.
#ifndef FXSIM_CAPTURE_H
#define FXSIM_CAPTURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fxsim {

enum class PacketDirection { Unknown, Inbound, Outbound };

// One frame as the host saw it pass the port.
struct CapturedPacket {
    int64_t timeUs = 0;  // since the epoch
    PacketDirection direction = PacketDirection::Unknown;
    std::string data;
    std::string comment;  // opt_comment, empty when none
};

// Where a capture cut off at its end (a host that was killed) stops: the
// byte offset of the block left out; kWhole when nothing was cut.
constexpr size_t kWhole = size_t(-1);

// The packets of a capture in file order. A block cut off at the end is left
// out, and its offset goes to *cutAt when given; anything else malformed is
// an error.
bool ParseCapture(const std::string &bytes, std::vector<CapturedPacket> *packets,
                  std::string *error, size_t *cutAt = nullptr);
bool ReadCapture(const std::string &path, std::vector<CapturedPacket> *packets, std::string *error,
                 size_t *cutAt = nullptr);

}  // namespace fxsim

#endif

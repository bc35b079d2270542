// fxsim's reader of the captures fxhost writes: pcapng, little-endian, one
// interface, a packet block per frame with its direction and comment.
// Written from the file format; it shares no code with fxhost's writer.
#ifndef FXSIM_CAPTURE_H
#define FXSIM_CAPTURE_H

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

// The packets of a capture in file order. A block cut off at the end (a
// host that was killed) is left out; anything else malformed is an error.
bool ParseCapture(const std::string &bytes, std::vector<CapturedPacket> *packets,
                  std::string *error);
bool ReadCapture(const std::string &path, std::vector<CapturedPacket> *packets, std::string *error);

}  // namespace fxsim

#endif

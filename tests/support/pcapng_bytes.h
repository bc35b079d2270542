// SPDX-License-Identifier: MIT
// pcapng bytes made by the tests from the file format, neither with fxhost's
// writer nor with fxsim's reader: a section, one interface, a packet block
// per frame with its direction and comment.
#ifndef FX_TESTS_PCAPNG_BYTES_H
#define FX_TESTS_PCAPNG_BYTES_H

#include <cstdint>
#include <fstream>
#include <string>

namespace fxtest {

inline void PutLe(std::string *b, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b->push_back(char((v >> (8 * i)) & 0xFF));
}

inline void PadTo4(std::string *b)
{
    while (b->size() % 4 != 0)
        b->push_back('\0');
}

inline void PutOption(std::string *b, uint16_t code, const std::string &value)
{
    PutLe(b, code, 2);
    PutLe(b, value.size(), 2);
    *b += value;
    PadTo4(b);
}

// Type, total length, body (padded), total length again.
inline std::string PcapngBlock(uint32_t type, std::string body)
{
    PadTo4(&body);
    std::string b;
    PutLe(&b, type, 4);
    PutLe(&b, body.size() + 12, 4);
    b += body;
    PutLe(&b, body.size() + 12, 4);
    return b;
}

inline std::string SectionHeader(uint32_t magic = 0x1A2B3C4D)
{
    std::string body;
    PutLe(&body, magic, 4);
    PutLe(&body, 1, 2);
    PutLe(&body, 0, 2);
    PutLe(&body, ~uint64_t(0), 8);
    return PcapngBlock(0x0A0D0D0A, body);
}

// if_tsresol `tsResol` (6: microseconds).
inline std::string InterfaceDescription(uint16_t linkType = 147, uint8_t tsResol = 6)
{
    std::string body;
    PutLe(&body, linkType, 2);
    PutLe(&body, 0, 2);
    PutLe(&body, 0, 4);
    PutOption(&body, 2, "/dev/ttyUSB0");
    PutOption(&body, 9, std::string(1, char(tsResol)));
    PutLe(&body, 0, 4);  // opt_endofopt
    return PcapngBlock(1, body);
}

constexpr int kInbound = 1;
constexpr int kOutbound = 2;

// A frame at `units` of the interface's resolution.
inline std::string PacketBlock(uint64_t units, int direction, const std::string &data,
                               const std::string &comment = std::string())
{
    std::string body;
    PutLe(&body, 0, 4);  // interface 0
    PutLe(&body, units >> 32, 4);
    PutLe(&body, units & 0xFFFFFFFF, 4);
    PutLe(&body, data.size(), 4);
    PutLe(&body, data.size(), 4);
    body += data;
    PadTo4(&body);
    if (!comment.empty())
        PutOption(&body, 1, comment);
    std::string flags;
    PutLe(&flags, uint32_t(direction), 4);
    PutOption(&body, 2, flags);
    PutLe(&body, 0, 4);
    return PcapngBlock(6, body);
}

// A capture written frame by frame, a fixed step of microseconds apart
// unless told otherwise.
class CaptureBytes {
public:
    CaptureBytes() : bytes_(SectionHeader() + InterfaceDescription()) { }
    CaptureBytes &Out(const std::string &frame, int64_t afterUs = 1000)
    {
        return Add(afterUs, kOutbound, frame, std::string());
    }
    CaptureBytes &In(const std::string &reply, const std::string &comment = "result 1",
                     int64_t afterUs = 1000)
    {
        return Add(afterUs, kInbound, reply, comment);
    }
    const std::string &Bytes() const { return bytes_; }

private:
    CaptureBytes &Add(int64_t afterUs, int direction, const std::string &data,
                      const std::string &comment)
    {
        timeUs_ += uint64_t(afterUs);
        bytes_ += PacketBlock(timeUs_, direction, data, comment);
        return *this;
    }
    std::string bytes_;
    uint64_t timeUs_ = 1700000000000000ULL;  // late 2023, in microseconds
};

inline bool WriteBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out.flush());
}

}  // namespace fxtest

#endif

// SPDX-License-Identifier: MIT
#include "sim/capture.h"

#include <fstream>
#include <sstream>

namespace fxsim {
namespace {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterfaceDescription = 1;
constexpr uint32_t kEnhancedPacket = 6;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint16_t kLinkTypeUser0 = 147;

constexpr uint16_t kOptEnd = 0;
constexpr uint16_t kOptComment = 1;
constexpr uint16_t kEpbFlags = 2;
constexpr uint16_t kIfTsResol = 9;

// Type, length, the fixed part of the body and the closing length.
constexpr size_t kBlockOverhead = 12;
constexpr size_t kPacketFixed = 20;
constexpr size_t kInterfaceFixed = 8;

uint32_t U32(const std::string &b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

uint16_t U16(const std::string &b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at])
                                 | static_cast<uint8_t>(b[at + 1]) << 8);
}

// epb_flags bits 0-1; 3 is not a direction.
PacketDirection DirectionOf(uint32_t flags)
{
    switch (flags & 3) {
    case 1:
        return PacketDirection::Inbound;
    case 2:
        return PacketDirection::Outbound;
    default:
        return PacketDirection::Unknown;
    }
}

// An interface's time stamps in microseconds: if_tsresol is 10^-n seconds,
// or 2^-n with its top bit set; microseconds when it is not given.
struct Interface {
    uint16_t linkType = 0;
    uint8_t tsResol = 6;

    int64_t Microseconds(uint64_t units) const
    {
        const int n = tsResol & 0x7F;
        if (tsResol & 0x80)
            return static_cast<int64_t>(static_cast<long double>(units) * 1e6L / (1ULL << n));
        int64_t v = static_cast<int64_t>(units);
        for (int i = n; i < 6; ++i)
            v *= 10;
        for (int i = 6; i < n; ++i)
            v /= 10;
        return v;
    }
};

// Options from `at` to `end`, each code, length and value padded to 4; false
// when one runs past the end.
template <typename Each> bool ReadOptions(const std::string &b, size_t at, size_t end, Each each)
{
    while (at + 4 <= end) {
        const uint16_t code = U16(b, at);
        const uint16_t length = U16(b, at + 2);
        if (code == kOptEnd)
            return true;
        if (at + 4 + length > end)
            return false;
        each(code, b.substr(at + 4, length));
        at += 4 + ((length + 3u) & ~3u);
    }
    return true;
}

class Reader {
public:
    Reader(const std::string &bytes, std::vector<CapturedPacket> *packets, std::string *error)
        : b_(bytes), packets_(packets), error_(error)
    {
    }

    size_t CutAt() const { return cutAt_; }

    bool Run()
    {
        if (b_.size() < kBlockOverhead || U32(b_, 0) != kSectionHeader) {
            *error_ = "not a pcapng capture: it does not begin with a section header";
            return false;
        }
        size_t at = 0;
        while (b_.size() - at >= kBlockOverhead) {
            const uint32_t type = U32(b_, at);
            const uint32_t length = U32(b_, at + 4);
            if (length < kBlockOverhead || length % 4 != 0)
                return Fail(at, "a block of impossible length");
            if (length > b_.size() - at) {
                cutAt_ = at;  // cut off by a killed host: what came before stands
                return true;
            }
            if (U32(b_, at + length - 4) != length)
                return Fail(at, "a block whose two lengths differ");
            if (!Block(type, at + 8, at + length - 4, at))
                return false;
            at += length;
        }
        if (at < b_.size())
            cutAt_ = at;  // not even a block's fixed part
        return true;
    }

private:
    bool Fail(size_t at, const std::string &why)
    {
        *error_ = why + " at byte " + std::to_string(at);
        return false;
    }

    bool Block(uint32_t type, size_t body, size_t end, size_t at)
    {
        if (type == kSectionHeader) {
            if (end - body < 4 || U32(b_, body) != kByteOrderMagic)
                return Fail(at, "a section that is not little-endian");
            interfaces_.clear();
            return true;
        }
        if (type == kInterfaceDescription)
            return InterfaceBlock(body, end, at);
        if (type == kEnhancedPacket)
            return PacketBlock(body, end, at);
        return true;  // statistics, name resolution and the like: nothing to replay
    }

    bool InterfaceBlock(size_t body, size_t end, size_t at)
    {
        if (end - body < kInterfaceFixed)
            return Fail(at, "an interface block too short");
        Interface i;
        i.linkType = U16(b_, body);
        if (i.linkType != kLinkTypeUser0)
            return Fail(at, "an interface of link type " + std::to_string(i.linkType)
                                + ", not LINKTYPE_USER0 (147)");
        const bool ok = ReadOptions(b_, body + kInterfaceFixed, end,
                                    [&](uint16_t code, const std::string &v) {
                                        if (code == kIfTsResol && v.size() == 1)
                                            i.tsResol = static_cast<uint8_t>(v[0]);
                                    });
        if (!ok)
            return Fail(at, "interface options that overrun their block");
        interfaces_.push_back(i);
        return true;
    }

    bool PacketBlock(size_t body, size_t end, size_t at)
    {
        if (end - body < kPacketFixed)
            return Fail(at, "a packet block too short");
        const uint32_t interface = U32(b_, body);
        if (interface >= interfaces_.size())
            return Fail(at, "a packet of an undescribed interface");
        const uint64_t units = uint64_t(U32(b_, body + 4)) << 32 | U32(b_, body + 8);
        const uint32_t captured = U32(b_, body + 12);
        if (captured > end - body - kPacketFixed)
            return Fail(at, "packet data that overrun their block");
        CapturedPacket p;
        p.timeUs = interfaces_[interface].Microseconds(units);
        p.data = b_.substr(body + kPacketFixed, captured);
        const size_t options = body + kPacketFixed + ((captured + 3u) & ~3u);
        const bool ok = ReadOptions(b_, options, end, [&](uint16_t code, const std::string &v) {
            if (code == kOptComment)
                p.comment = v;
            else if (code == kEpbFlags && v.size() == 4)
                p.direction = DirectionOf(U32(v, 0));
        });
        if (!ok)
            return Fail(at, "packet options that overrun their block");
        packets_->push_back(std::move(p));
        return true;
    }

    const std::string &b_;
    std::vector<CapturedPacket> *packets_;
    std::string *error_;
    std::vector<Interface> interfaces_;
    size_t cutAt_ = kWhole;
};

}  // namespace

bool ParseCapture(const std::string &bytes, std::vector<CapturedPacket> *packets,
                  std::string *error, size_t *cutAt)
{
    packets->clear();
    Reader reader(bytes, packets, error);
    if (!reader.Run())
        return false;
    if (cutAt)
        *cutAt = reader.CutAt();
    return true;
}

bool ReadCapture(const std::string &path, std::vector<CapturedPacket> *packets, std::string *error,
                 size_t *cutAt)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (!ParseCapture(all.str(), packets, error, cutAt)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace fxsim

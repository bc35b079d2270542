// SPDX-License-Identifier: MIT
#include "requestcheck.h"

#include "sim/devicemap.h"
#include "sim/wire.h"

#include <algorithm>

namespace fxfuzz {
namespace {

using fx::Area;
using fxsim::Map;

std::string Bytes(const QByteArray &a)
{
    return std::string(a.constData(), a.size());
}

bool AllUpperHex(const std::string &s, size_t first, size_t last)
{
    uint32_t v = 0;
    for (size_t i = first; i < last; ++i) {
        if (!fxsim::ParseHex(s, i, 1, &v))
            return false;
    }
    return true;
}

// SD256 to SD999: the device map puts them at 0x8000 + 2 x number and the
// image holds them, though the simulated controller (like the address
// catalogue) ends SD at SD255. A read there is a request of the protocol.
constexpr uint32_t kHighSdFirst = 0x8000 + 2 * 256;
constexpr uint32_t kHighSdEnd = 0x8000 + 2 * 1000;
const fxsim::Region kHighSd {Map::Device, 0x8000, fxsim::Area::SD, 1000};

// The image's area of a simulated region, by the name both take from the
// host interface.
Area ImageAreaOf(const fxsim::Region &r)
{
    return fx::AreaFromName(QLatin1String(fxsim::FactsOf(r.area)->name));
}

// Elements [first, first + count) of the region's area covered by `bytes`
// bytes at `address`, or false when they leave the region (a read: when they
// reach another area's) or split an element.
bool RegionSpan(Map map, uint32_t address, int bytes, Area expected, bool read, Span *span)
{
    const bool highSd = map == Map::Device && address >= kHighSdFirst && address < kHighSdEnd;
    const fxsim::Region *r = highSd ? &kHighSd : fxsim::FindRegion(map, address);
    // A read may also begin where the controller holds nothing right after
    // the area (the image's last bytes of X and Y, S above S999).
    for (uint32_t a = address; read && !r && a > 0 && address - a < 0x1000; --a)
        r = fxsim::FindRegion(map, a - 1);
    if (!r || ImageAreaOf(*r) != expected)
        return false;
    const uint32_t offset = address - r->base;
    if (offset + static_cast<uint32_t>(bytes) > fxsim::RegionBytes(*r)) {
        // A read may go on where the controller holds nothing (the image is
        // larger than some areas), never into another area's memory.
        if (!read || address + bytes > 0x10000)
            return false;
        for (uint32_t a = r->base + fxsim::RegionBytes(*r);
             a < std::max(address + bytes, address + 1); ++a) {
            if (fxsim::FindRegion(map, a))
                return false;
        }
    }
    const int size = fxsim::ElementBytes(r->area);
    span->area = ImageAreaOf(*r);
    if (size == 0) {
        span->first = static_cast<int>(offset) * 8;
        span->count = bytes * 8;
        return true;
    }
    // A word write may end inside a 32-bit counter (its count is in words).
    if (offset % 2 != 0 || bytes % 2 != 0 || (size == 4 && offset % 4 != 0))
        return false;
    span->first = static_cast<int>(offset) / size;
    span->count = (bytes + size - 1) / size;
    return true;
}

std::string CheckFrame(const std::string &f, const FrameInfo &frame)
{
    const size_t n = f.size();
    if (static_cast<int>(n) != frame.requestLength)
        return "request is not requestLength bytes";
    if (n < 10 || f[0] != fxsim::kStx || f[n - 3] != fxsim::kEtx)
        return "no STX ... ETX frame";
    if (!AllUpperHex(f, n - 2, n) || !fxsim::ChecksumMatches(f))
        return "wrong checksum";
    if (f[1] != 'E')
        return "not an E command";
    if (frame.reserved[0] != 0 || frame.reserved[1] != 0 || frame.reserved[2] != 0)
        return "reserved words not zero";
    return {};
}

std::string CheckReadWrite(const std::string &f, const FrameInfo &frame, Request *out)
{
    const bool read = f[2] == '0';
    if (f[3] != '0' && f[3] != '6')
        return "unknown address space";
    out->kind = read ? RequestKind::Read : RequestKind::Write;
    out->map = f[3] == '6' ? Map::Extension : Map::Device;
    uint32_t address = 0, count = 0;
    if (f.size() < 13 || !fxsim::ParseHex(f, 4, 4, &address) || !fxsim::ParseHex(f, 8, 2, &count))
        return "address or count not hexadecimal";
    out->address = address;
    out->bytes = static_cast<int>(count);
    if (read) {
        if (f.size() != 13)
            return "read frame not 13 bytes";
        if (frame.replyLength != 2 * static_cast<int>(count) + 4 || frame.dataOffset != 1
            || frame.dataChars != 2 * static_cast<int>(count))
            return "reply length or data position does not match the byte count";
    } else {
        if (f.size() != 13 + 2 * count)
            return "write frame length does not match its byte count";
        if (!AllUpperHex(f, 10, f.size() - 3))
            return "write data not hexadecimal";
        if (frame.replyLength != 1 || frame.dataOffset != 0 || frame.dataChars != 0)
            return "write does not expect one acknowledge byte";
    }
    const Area area = ImageArea(frame.item.area);
    if (area == Area::None)
        return "request for an item without an area";
    if (!RegionSpan(out->map, address, out->bytes, area, read, &out->span))
        return "address range outside the item's area";
    if (!read && fx::IsBitArea(area))
        return "word write of a bit area";
    return {};
}

std::string CheckForce(const std::string &f, const FrameInfo &frame, Request *out)
{
    if (f.size() != 10)
        return "force frame not 10 bytes";
    uint32_t low = 0, high = 0;
    if (!fxsim::ParseHex(f, 3, 2, &low) || !fxsim::ParseHex(f, 5, 2, &high))
        return "device number not hexadecimal";
    if (frame.replyLength != 1 || frame.dataOffset != 0 || frame.dataChars != 0)
        return "force does not expect one acknowledge byte";
    out->kind = RequestKind::Force;
    out->map = Map::Device;
    out->address = high << 8 | low;
    out->bytes = 0;
    const Area area = ImageArea(frame.item.area);
    if (!fx::IsBitArea(area)
        || !RegionSpan(Map::Device, out->address / 8, 1, area, false, &out->span))
        return "forced device outside the item's bit area";
    out->span.first += static_cast<int>(out->address % 8);
    out->span.count = 1;
    return {};
}

}  // namespace

Area ImageArea(const QString &name)
{
    const Area a = fx::AreaFromName(name);
    return a == Area::D_bit ? Area::D : a;
}

std::string CheckRequest(const FrameInfo &frame, Request *out)
{
    const std::string f = Bytes(frame.request);
    std::string wrong = CheckFrame(f, frame);
    if (!wrong.empty())
        return wrong;
    switch (f[2]) {
    case '0':
    case '1':
        return CheckReadWrite(f, frame, out);
    case '7':
    case '8':
        return CheckForce(f, frame, out);
    default:
        return "unknown command";
    }
}

}  // namespace fxfuzz

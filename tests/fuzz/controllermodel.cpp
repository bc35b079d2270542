// SPDX-License-Identifier: MIT
#include "controllermodel.h"

#include "sim/devicemap.h"
#include "sim/wire.h"

#include <algorithm>
#include <vector>

namespace fxfuzz {
namespace {

constexpr uint32_t kPatternBytes = 256;

uint32_t NextRandom(uint32_t &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void FillPattern(fxsim::Memory &memory, fxsim::Map map, uint32_t base, uint32_t bytes,
                 uint32_t &state)
{
    std::string pattern;
    for (uint32_t i = 0; i < bytes; ++i)
        pattern.push_back(static_cast<char>(NextRandom(state)));
    memory.Write(map, base, pattern);
}

// The regions of the two maps the driver uses, found once by walking them.
const std::vector<const fxsim::Region *> &Regions()
{
    static const std::vector<const fxsim::Region *> regions = [] {
        std::vector<const fxsim::Region *> found;
        for (fxsim::Map map : {fxsim::Map::Device, fxsim::Map::Extension}) {
            for (uint32_t address = 0; address < 0x10000; ++address) {
                const fxsim::Region *r = fxsim::FindRegion(map, address);
                if (r && (found.empty() || found.back() != r))
                    found.push_back(r);
            }
        }
        return found;
    }();
    return regions;
}

}  // namespace

ControllerModel::ControllerModel() : controller_(memory_)
{
}

void ControllerModel::Reset(uint32_t seed)
{
    memory_.Clear();
    uint32_t state = seed | 1u;
    for (const fxsim::Region *r : Regions()) {
        const uint32_t size = fxsim::RegionBytes(*r);
        const uint32_t head = std::min(size, kPatternBytes);
        FillPattern(memory_, r->map, r->base, head, state);
        if (size > head) {
            const uint32_t tail = std::min(size - head, kPatternBytes);
            FillPattern(memory_, r->map, r->base + size - tail, tail, state);
        }
    }
}

std::string ControllerModel::Answer(const FrameInfo &frame, const Request &request)
{
    saved_.clear();
    switch (request.kind) {
    case RequestKind::Read:
        break;
    case RequestKind::Write:
        savedMap_ = request.map;
        savedAddress_ = request.address;
        memory_.Read(request.map, request.address, request.bytes, &saved_);
        break;
    case RequestKind::Force:
        savedMap_ = request.map;
        savedAddress_ = request.address / 8;
        memory_.Read(request.map, savedAddress_, 1, &saved_);
        break;
    }
    return controller_.Answer(std::string(frame.request.constData(), frame.request.size()));
}

void ControllerModel::Undo()
{
    if (!saved_.empty())
        memory_.Write(savedMap_, savedAddress_, saved_);
    saved_.clear();
}

}  // namespace fxfuzz

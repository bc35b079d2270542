// SPDX-License-Identifier: MIT
#include "sim/memory.h"

#include "sim/areas.h"
#include "sim/devicemap.h"

#include <array>

namespace fxsim {

namespace {

// One byte string per area, in the packed form the maps show.
using AreaBytes = std::array<std::string, kAreaCount>;

std::string &BytesOf(AreaBytes &s, Area a)
{
    return s[static_cast<int>(a)];
}

void ResetStore(AreaBytes &s)
{
    for (int i = 0; i < kAreaCount; ++i) {
        const Area a = static_cast<Area>(i);
        s[i].assign(a == Area::D_bit ? 0 : StoredBytes(a), '\0');
    }
}

bool InStore(Area a, int number)
{
    if (a == Area::None || number < 0)
        return false;
    if (a == Area::D_bit)
        return number / 16 < StoredElements(Area::D);
    return number < StoredElements(a);
}

uint32_t GetElement(const std::string &bytes, Area a, int number)
{
    const int size = ElementBytes(a);
    if (size == 0)
        return (static_cast<uint8_t>(bytes[number / 8]) >> (number % 8)) & 1u;
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[number * size + i]);
    return value;
}

void SetElement(std::string &bytes, Area a, int number, uint32_t value)
{
    const int size = ElementBytes(a);
    if (size == 0) {
        const char mask = static_cast<char>(1 << (number % 8));
        char &b = bytes[number / 8];
        b = value != 0 ? (b | mask) : (b & ~mask);
        return;
    }
    for (int i = 0; i < size; ++i)
        bytes[number * size + i] = static_cast<char>(value >> (8 * i));
}

// Every byte of [address, address + count) inside the map's memory.
bool RangeInMap(Map map, uint32_t address, int count)
{
    for (int i = 0; i < count; ++i) {
        if (address + i > 0xFFFF || !FindRegion(map, address + i))
            return false;
    }
    return count >= 0;
}

}  // namespace

struct Memory::Store {
    AreaBytes bytes;
};

Memory::Memory() : store_(new Store)
{
    ResetStore(store_->bytes);
}

Memory::~Memory() = default;

void Memory::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ResetStore(store_->bytes);
}

bool Memory::Set(const std::string &area, int number, uint32_t value)
{
    const Area a = AreaOfName(area);
    if (!InStore(a, number))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (a == Area::D_bit) {
        std::string &d = BytesOf(store_->bytes, Area::D);
        const uint32_t word = GetElement(d, Area::D, number / 16);
        const uint32_t mask = 1u << (number % 16);
        SetElement(d, Area::D, number / 16, value != 0 ? (word | mask) : (word & ~mask));
        return true;
    }
    SetElement(BytesOf(store_->bytes, a), a, number, value);
    return true;
}

std::optional<uint32_t> Memory::Get(const std::string &area, int number) const
{
    const Area a = AreaOfName(area);
    if (!InStore(a, number))
        return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    if (a == Area::D_bit)
        return (GetElement(BytesOf(store_->bytes, Area::D), Area::D, number / 16) >> (number % 16))
               & 1u;
    return GetElement(BytesOf(store_->bytes, a), a, number);
}

bool Memory::Read(Map map, uint32_t address, int count, std::string *bytes) const
{
    if (!RangeInMap(map, address, count))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    bytes->clear();
    for (int i = 0; i < count; ++i) {
        const Region &r = *FindRegion(map, address + i);
        bytes->push_back(BytesOf(store_->bytes, r.area)[StoreOffset(r, address + i)]);
    }
    return true;
}

bool Memory::Write(Map map, uint32_t address, const std::string &bytes)
{
    const int count = static_cast<int>(bytes.size());
    if (!RangeInMap(map, address, count))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i) {
        const Region &r = *FindRegion(map, address + i);
        BytesOf(store_->bytes, r.area)[StoreOffset(r, address + i)] = bytes[i];
    }
    return true;
}

bool Memory::Force(Map map, uint32_t device, bool on)
{
    // A force addresses the bit memory by bit: device / 8 is its byte address.
    const Region *r = map == Map::Extension ? nullptr : FindRegion(map, device / 8);
    if (!r || !IsBitArea(r->area))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const int bit = StoreOffset(*r, device / 8) * 8 + static_cast<int>(device % 8);
    SetElement(BytesOf(store_->bytes, r->area), r->area, bit, on ? 1 : 0);
    return true;
}

Snapshot Memory::TakeSnapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    Snapshot s;
    for (int i = 0; i < kAreaCount; ++i) {
        const Area a = static_cast<Area>(i);
        if (a != Area::D_bit)
            s.areas.emplace_back(FactsOf(a)->name, store_->bytes[i]);
    }
    return s;
}

std::vector<Change> Diff(const Snapshot &before, const Snapshot &after)
{
    std::vector<Change> changes;
    for (size_t i = 0; i < before.areas.size() && i < after.areas.size(); ++i) {
        const std::string &name = before.areas[i].first;
        const std::string &x = before.areas[i].second;
        const std::string &y = after.areas[i].second;
        const Area a = AreaOfName(name);
        if (name != after.areas[i].first || x.size() != y.size() || a == Area::None)
            continue;
        const int size = ElementBytes(a);
        const int elements = size == 0 ? static_cast<int>(x.size()) * 8
                                       : static_cast<int>(x.size()) / size;
        for (int n = 0; n < elements; ++n) {
            const uint32_t u = GetElement(x, a, n), v = GetElement(y, a, n);
            if (u != v)
                changes.push_back({name, n, u, v});
        }
    }
    return changes;
}

}  // namespace fxsim

// SPDX-License-Identifier: MIT
// The simulated controller's memory: the areas' elements by address number,
// raw bytes at the controller's byte addresses, and snapshots to compare.
// Written from the protocol alone; it shares no code with the driver.
#ifndef FXSIM_MEMORY_H
#define FXSIM_MEMORY_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fxsim {

// The three byte-address spaces of the controller's memory. Device: the map of
// the E00/E10 commands (and E7/E8 device numbers); Extension: the extension
// registers of E06/E16; Classic: the map of the older commands 0, 1, 7, 8.
enum class Map { Device, Extension, Classic };

// The whole memory, byte for byte, per area (bit areas 8 bits per byte, bit 0
// first; words low byte first; 32CV four bytes least significant first).
struct Snapshot {
    std::vector<std::pair<std::string, std::string>> areas;  // area name, bytes
    bool operator==(const Snapshot &o) const { return areas == o.areas; }
    bool operator!=(const Snapshot &o) const { return !(*this == o); }
};

// One element that differs between two snapshots. D_bit is never listed (its
// register is, as D).
struct Change {
    std::string area;
    int number;  // address number of the area
    uint32_t before;
    uint32_t after;
};
std::vector<Change> Diff(const Snapshot &before, const Snapshot &after);

// The controller's memory. Areas are named as in the host interface ("X", "Y",
// "M", "SM", "S", "T", "C", "D", "D_bit", "SD", "R", "TV", "CV", "32CV") and
// elements by their address number (X/Y the octal value, SM/SD number - 8000,
// 32CV number - 200, D_bit word * 16 + bit). M reaches M0-M3071 only: that is
// all the device map holds. Every member is thread-safe.
class Memory {
public:
    Memory();
    ~Memory();
    Memory(const Memory &) = delete;
    Memory &operator=(const Memory &) = delete;

    // Bit areas and D_bit: any value but 0 is on; word areas keep 16 bits,
    // 32CV 32 bits. False when the area or the number does not exist.
    bool Set(const std::string &area, int number, uint32_t value);
    std::optional<uint32_t> Get(const std::string &area, int number) const;

    // Raw bytes at controller byte addresses. False (and nothing changed) when
    // any byte of the range lies outside the memory of that map.
    bool Read(Map map, uint32_t address, int count, std::string *bytes) const;
    bool Write(Map map, uint32_t address, const std::string &bytes);
    // Sets or clears a bit device by its force device number (Device or
    // Classic map). False when the number names no bit device.
    bool Force(Map map, uint32_t device, bool on);

    Snapshot TakeSnapshot() const;
    void Clear();

private:
    struct Store;
    mutable std::mutex mutex_;
    std::unique_ptr<Store> store_;
};

}  // namespace fxsim

#endif

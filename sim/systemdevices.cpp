// SPDX-License-Identifier: MIT
#include "sim/systemdevices.h"

#include <algorithm>
#include <iterator>

namespace fxsim {
namespace {

// clang-format off
const Model kModels[] = {
    {"fx3u", 24310, 16310},
    {"fx3g", 26180, 28180},
};
// clang-format on

// Address numbers in SM and SD (the device number - 8000).
constexpr int kRunMonitor = 0;  // M8000, on in RUN
constexpr int kRunMonitorInverse = 1;  // M8001
constexpr int kInitialPulse = 2;  // M8002, the first scan only
constexpr int kWatchdog = 0;  // D8000, ms
constexpr int kFamilyVersion = 1;  // D8001
constexpr int kCurrentScan = 10;  // D8010, then the shortest and the longest
constexpr int kModelVersion = 101;  // D8101

// A well-mixed 64-bit value of its argument (splitmix64's finaliser).
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

int SpreadOf(int nominal)
{
    return std::max(1, nominal / 20);
}

}  // namespace

const Model *FindModel(const std::string &name)
{
    const auto it = std::find_if(std::begin(kModels), std::end(kModels),
                                 [&](const Model &m) { return name == m.name; });
    return it == std::end(kModels) ? nullptr : it;
}

std::string ModelNames()
{
    std::string names;
    for (const Model &m : kModels)
        names += std::string(names.empty() ? "" : " or ") + m.name;
    return names;
}

int ScanTimeTenthsMs(const ControllerTiming &timing, uint32_t seed, uint64_t scan)
{
    const int nominal = timing.scanMs * 10;
    if (nominal <= 0 || scan == 0)
        return 0;
    const int spread = SpreadOf(nominal);
    const uint64_t draw = Mix(uint64_t(seed) << 40 ^ scan);
    return nominal - spread + int(draw % uint64_t(2 * spread + 1));
}

SystemDevices::SystemDevices(Memory &memory, const Model *model, const ControllerTiming &timing,
                             uint32_t seed)
    : memory_(memory), model_(model), timing_(timing), seed_(seed)
{
    if (!model_)
        return;
    memory_.Set("SD", kWatchdog, kWatchdogMs);
    memory_.Set("SD", kFamilyVersion, model_->familyVersion);
    memory_.Set("SD", kModelVersion, model_->modelVersion);
    // In RUN the first scan begins at power-on.
    SetFlags(!timing_.stopMode && timing_.scanMs > 0);
}

void SystemDevices::SetFlags(bool firstScan)
{
    memory_.Set("SM", kRunMonitor, timing_.stopMode ? 0 : 1);
    memory_.Set("SM", kRunMonitorInverse, timing_.stopMode ? 1 : 0);
    memory_.Set("SM", kInitialPulse, firstScan ? 1 : 0);
}

void SystemDevices::AtScan(uint64_t scan)
{
    if (!model_)
        return;
    scan = std::max(scan, lastScan_);
    const int nominal = timing_.scanMs * 10;
    const int lowest = nominal - SpreadOf(nominal), highest = nominal + SpreadOf(nominal);
    // Every scan since the last answer counts towards the extremes, until
    // they have reached the bounds of the jitter.
    for (uint64_t s = lastScan_ + 1; s <= scan; ++s) {
        const int t = ScanTimeTenthsMs(timing_, seed_, s);
        shortest_ = s == 1 ? t : std::min(shortest_, t);
        longest_ = s == 1 ? t : std::max(longest_, t);
        if (shortest_ == lowest && longest_ == highest)
            break;
    }
    lastScan_ = scan;
    memory_.Set("SD", kCurrentScan, uint32_t(ScanTimeTenthsMs(timing_, seed_, scan)));
    memory_.Set("SD", kCurrentScan + 1, uint32_t(shortest_));
    memory_.Set("SD", kCurrentScan + 2, uint32_t(longest_));
    SetFlags(scan == 1);
}

}  // namespace fxsim

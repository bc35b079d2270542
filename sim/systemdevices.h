// SPDX-License-Identifier: MIT
// The system devices a real controller keeps up to date: its model and
// version, RUN or STOP, the watchdog time and the scan times.
#ifndef FXSIM_SYSTEMDEVICES_H
#define FXSIM_SYSTEMDEVICES_H

#include "sim/memory.h"
#include "sim/scancycle.h"

#include <cstdint>
#include <string>

namespace fxsim {

// What a model answers in D8001 and D8101. D8001 names the family whose
// programs the model runs (first two digits: 24 FX2N, FX3U and FX3UC; 26
// FX1N and FX3G) and D8101 the FX3 model itself (16 FX3U/FX3UC, 28 FX3G);
// the last three digits of both are the system version (310: 3.10).
struct Model {
    const char *name;  // as --model takes it
    uint16_t familyVersion;  // D8001
    uint16_t modelVersion;  // D8101
};

// The model of a --model name, or null.
const Model *FindModel(const std::string &name);
// "fx3u or fx3g", for messages.
std::string ModelNames();

constexpr int kWatchdogMs = 200;  // D8000 after power-on

// Scan `scan` (the first is 1) in 0.1 ms, as D8010 shows it once that scan
// has ended: the --scan-ms time with a jitter of 5 % (at least 0.1 ms) either
// way, drawn from the seed and the scan's number alone, so that a scan reads
// the same whenever it is asked for. 0 with no scan (--scan-ms 0, scan 0).
int ScanTimeTenthsMs(const ControllerTiming &timing, uint32_t seed, uint64_t scan);

// The system devices of one controller in its memory. With no model the
// memory is left alone (a bare memory for tests of the protocol alone).
class SystemDevices {
public:
    // Power-on: D8000, D8001, D8101 and the RUN/STOP flags are set.
    SystemDevices(Memory &memory, const Model *model, const ControllerTiming &timing,
                  uint32_t seed);
    // The devices as the END of scan `scan` leaves them (0: no scan runs, in
    // STOP or without a scan model): M8000/M8001 by the mode, M8002 in the
    // first scan only, D8010 to D8012 the current, shortest and longest scan.
    void AtScan(uint64_t scan);

private:
    void SetFlags(bool firstScan);

    Memory &memory_;
    const Model *model_;
    ControllerTiming timing_;
    uint32_t seed_;
    uint64_t lastScan_ = 0;
    int shortest_ = 0;
    int longest_ = 0;
};

}  // namespace fxsim

#endif

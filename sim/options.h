// SPDX-License-Identifier: MIT
// What fxsim is told to be: its line, its timing, its faults and what it
// keeps; filled by the command line or a test, read by sessions and servers.
#ifndef FXSIM_OPTIONS_H
#define FXSIM_OPTIONS_H

#include "serial/line.h"
#include "sim/faults.h"
#include "sim/scancycle.h"
#include "sim/systemdevices.h"

#include <memory>

namespace fxsim {

class Replay;

using fxserial::CharTimeUs;
using fxserial::LineSettings;

struct Options {
    LineSettings line;
    // The line model: requests are taken when their last character has
    // arrived, and replies go out a character time per byte, at `line`.
    bool pace = false;
    bool fragment = false;  // hand replies over in random small pieces
    int hangupAfter = 0;  // TCP: close the connection at a client's Nth request, once
    int resetAfter = 0;  // restart (the port back to 9600) after the Nth request, once
    int maxBytes = 255;  // largest byte count per frame; beyond it NAK
    int frameGapMs = 50;  // a frame not completed within this is discarded
    Faults faults;
    ControllerTiming timing;
    const Model *model = nullptr;  // its system devices (D8001 ...); null: a bare memory
    bool live = false;
    bool trace = false;  // every frame in and out on stderr
    bool logLine = false;  // keep a LineRecord of every reply (benchmarks)
    // --replay: the captured answers come first, memory answers the rest;
    // replayTiming: they come after the captured turnaround, not the scan's.
    std::shared_ptr<Replay> replay;
    bool replayTiming = false;
};

}  // namespace fxsim

#endif

// SPDX-License-Identifier: MIT
// The programming-port command sets the simulated controller answers.
// Written from the protocol alone; it shares no frame code with the driver.
#ifndef FXSIM_CONTROLLER_H
#define FXSIM_CONTROLLER_H

#include "sim/memory.h"

#include <cstdint>
#include <optional>
#include <string>

namespace fxsim {

// What a read request asks for: bytes at a byte address of one map.
struct ReadRequest {
    Map map;
    uint32_t address;
    int count;
};

// A read frame (E00, E06 or the classic 0) with a correct checksum, or none.
std::optional<ReadRequest> ParseReadRequest(const std::string &frame);

// One complete request in, the controller's reply out: a data reply (STX,
// digits, ETX, checksum), ACK 0x06, or NAK 0x15 for a frame it cannot take.
// A speed switch is acknowledged (NAK for an unknown rate code); the session
// changes the rate.
// The frame is STX ... ETX plus two checksum digits, or a single ENQ.
class Controller {
public:
    explicit Controller(Memory &memory, int maxBytes = 255);
    std::string Answer(const std::string &frame);

private:
    Memory &memory_;
    int maxBytes_;
};

}  // namespace fxsim

#endif

// SPDX-License-Identifier: MIT
// The controller a harness talks to: the simulator's memory and command
// handling, which share no frame code with the driver. A write takes effect
// only when the driver is told so with the acknowledge; otherwise the
// harness takes it back, so that the memory is what a controller that
// rejected or never received the request would hold.
#ifndef FX_FUZZ_CONTROLLERMODEL_H
#define FX_FUZZ_CONTROLLERMODEL_H

#include "requestcheck.h"
#include "sim/controller.h"
#include "sim/memory.h"

#include <cstdint>
#include <string>

namespace fxfuzz {

class ControllerModel {
public:
    ControllerModel();
    // Clears the memory and fills the start and end of every area with a
    // pattern drawn from `seed`, so that values read are not all zero.
    void Reset(uint32_t seed);
    // The controller's reply to a well-formed request; a write or force is
    // carried out.
    std::string Answer(const FrameInfo &frame, const Request &request);
    // Takes back the write or force of the last Answer.
    void Undo();
    const fxsim::Memory &memory() const { return memory_; }

private:
    fxsim::Memory memory_;
    fxsim::Controller controller_;
    fxsim::Map savedMap_ = fxsim::Map::Device;
    uint32_t savedAddress_ = 0;
    std::string saved_;
};

}  // namespace fxfuzz

#endif

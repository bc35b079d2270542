// SPDX-License-Identifier: MIT
// fxhost's exit statuses, for scripts.
#ifndef FXHOST_EXITCODES_H
#define FXHOST_EXITCODES_H

namespace fxhost {

enum ExitCode : int {
    kExitOk = 0,
    kExitGivenUp = 1,  // something was given up, not read, or not written
    kExitUsage = 2,  // a malformed argument, or an address the driver rejects
    kExitEnvironment = 3,  // the driver, the port or the simulator is unusable
};

}  // namespace fxhost

#endif

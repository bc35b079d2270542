// SPDX-License-Identifier: MIT
// Puts the one driver instance back in its state right after loading, so
// that tests and fuzz runs do not see each other's lists, counters or image.
#ifndef FX_TESTS_RESET_H
#define FX_TESTS_RESET_H

#include "core/driver.h"

#include <cstring>

namespace fxtest {

// Puts the instance back in its state right after loading.
inline void ResetDriver()
{
    Mitsubishi_FX3U_FX3G &d = fx::Driver();
    d.readVarList.clear();
    d.writeVarList.clear();
    d.onceReadVarList.clear();
    d.frameList.clear();
    d.writeGivenUp.clear();
    d.onceGivenUp.clear();
    d.flashValues[0] = d.flashValues[1] = d.flashValues[2] = 0;
    d.comInfo = nullptr;
    d.curListKind = fx::ListKind::None;
    d.writeBurst = d.onceBurst = d.successCount = 0;
    d.linkFailed = false;
    d.callback = nullptr;
    d.callbackUser = 0;
    std::memset(&d.image, 0, sizeof d.image);
}

// Records waiting on the write and one-shot lists: what a harness needs to
// know whether a host call queued anything and when the lists are drained.
inline int QueuedWrites()
{
    return fx::Driver().writeVarList.size();
}
inline int QueuedOnceReads()
{
    return fx::Driver().onceReadVarList.size();
}

}  // namespace fxtest

#endif

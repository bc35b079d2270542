// SPDX-License-Identifier: MIT
#include "core/driver.h"

Mitsubishi_FX3U_FX3G::Mitsubishi_FX3U_FX3G() = default;

// Members go in reverse order of declaration: the mutexes, then frameList
// with every pending request, then the one-shot, write and read lists with
// every record they still hold. The host's ComInfo and callback stay.
Mitsubishi_FX3U_FX3G::~Mitsubishi_FX3U_FX3G() = default;

namespace fx {
namespace {
// Constructed when the library is loaded, destroyed when it is unloaded.
Mitsubishi_FX3U_FX3G theDriver;
}  // namespace

Mitsubishi_FX3U_FX3G &Driver()
{
    return theDriver;
}
}  // namespace fx

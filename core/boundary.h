// SPDX-License-Identifier: MIT
// No C++ exception leaves an export: to the host the driver is a C library.
// Each export runs its body through Guarded, which gives the export's
// neutral answer instead (0, a null request, nothing); so it does, without
// running the body, in a host of the other Qt.
#ifndef FX_CORE_BOUNDARY_H
#define FX_CORE_BOUNDARY_H

#include "core/qtcheck.h"

namespace fx {

template <typename R, typename Body> R Guarded(R neutral, Body &&body) noexcept
{
    if (ForeignQt())
        return neutral;
    try {
        return body();
    } catch (...) {
        return neutral;
    }
}

template <typename Body> void Guarded(Body &&body) noexcept
{
    if (ForeignQt())
        return;
    try {
        body();
    } catch (...) {
    }
}

}  // namespace fx

#endif

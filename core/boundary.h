// No C++ exception leaves an export: to the host the driver is a C library.
// Each export runs its body through Guarded, which gives the export's
// neutral answer instead (0, a null request, nothing).
#ifndef FX_CORE_BOUNDARY_H
#define FX_CORE_BOUNDARY_H

namespace fx {

template <typename R, typename Body> R Guarded(R neutral, Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return neutral;
    }
}

template <typename Body> void Guarded(Body &&body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

}  // namespace fx

#endif

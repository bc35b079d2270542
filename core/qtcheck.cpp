// SPDX-License-Identifier: MIT
#include "core/qtcheck.h"

#include <QtGlobal>

#include <cstdio>
#include <dlfcn.h>

namespace fx {
namespace {

#if QT_VERSION_MAJOR == 5
constexpr int kOtherQt = 6;
constexpr char kOtherQtCore[] = "libQt6Core.so.6";
#else
constexpr int kOtherQt = 5;
constexpr char kOtherQtCore[] = "libQt5Core.so.5";
#endif

// The host's Qt Core is loaded before the driver, whether the host links it
// or dlopens the driver; RTLD_NOLOAD only asks, it never loads. A process
// with both Qt Cores is taken for a host of the other Qt: the driver's
// objects cannot be told from the host's there.
void *FindForeignQtCore()
{
    void *other = dlopen(kOtherQtCore, RTLD_LAZY | RTLD_NOLOAD);
    if (other)
        std::fprintf(stderr, "fx3u_fx3g: built for Qt %d, loaded by a Qt %d host\n",
                     QT_VERSION_MAJOR, kOtherQt);
    return other;
}

// Kept open while the library is loaded: the exports returning a QString
// take the other Qt's empty string from it.
void *const foreignQtCore = FindForeignQtCore();

}  // namespace

bool ForeignQt()
{
    return foreignQtCore != nullptr;
}

void *ForeignQtCore()
{
    return foreignQtCore;
}

}  // namespace fx

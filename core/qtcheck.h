// SPDX-License-Identifier: MIT
// The Qt Core of the process. The records and the Qt arguments of the exports
// are Qt objects, so a driver loaded by a host of the other Qt major version
// must not touch them: every export then gives its neutral answer.
#ifndef FX_CORE_QTCHECK_H
#define FX_CORE_QTCHECK_H

namespace fx {

// True when the other Qt Core than the driver's own is in the process; told
// once on stderr, when the library is loaded.
bool ForeignQt();

// That other Qt Core (a dlopen handle), or null.
void *ForeignQtCore();

}  // namespace fx

#endif

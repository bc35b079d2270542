// SPDX-License-Identifier: MIT
// The driver instance: the library's only state. Every export works on the
// one static instance returned by fx::Driver(); only core/ sees it, and hands
// the other layers the parts of it each function needs.
#ifndef FX_CORE_DRIVER_H
#define FX_CORE_DRIVER_H

#include "core/cycliclist.h"
#include "core/givenup.h"
#include "core/inflight.h"
#include "fx3u_driver.h"
#include "vars/image.h"
#include "vars/rebuild.h"
#include "vars/varlist.h"
#include "vars/writerecords.h"

#include <QMutex>
#include <atomic>
#include <cstdint>

namespace fx {
// Which list the request in flight came from. None, what curListKind holds
// before the first request, names no list; it is 100 and not 3 because the
// member belongs to the exported class, and a host that looks at it has
// always found 100 there.
enum class ListKind : int32_t { Read = 0, Write = 1, Once = 2, None = 100 };
}  // namespace fx

class FXDRIVER_EXPORT Mitsubishi_FX3U_FX3G {
public:
    Mitsubishi_FX3U_FX3G();
    ~Mitsubishi_FX3U_FX3G();
    Mitsubishi_FX3U_FX3G(const Mitsubishi_FX3U_FX3G &) = delete;
    Mitsubishi_FX3U_FX3G &operator=(const Mitsubishi_FX3U_FX3G &) = delete;

    // Declaration order is destruction order reversed: the mutexes go first,
    // then pending requests, then the one-shot, write and read lists.
    int32_t flashValues[3] = {0, 0, 0};
    ComInfo *comInfo = nullptr;
    fx::CyclicList readVarList;
    fx::VarList writeVarList;
    fx::VarList onceReadVarList;
    fx::InFlight frameList;
    fx::GivenUpParts writeGivenUp;  // host variables of writeVarList with a record given up
    fx::GivenUpParts onceGivenUp;  // the same for onceReadVarList
    fx::RebuildScratch rebuildScratch;  // kept between rebuilds, so that they reuse its room
    fx::AddressTexts addressTexts;  // of the addresses SetRegisterData wrote last
    QMutex listMutex;  // the three variable lists, the address texts, frame building, flashValues
    QMutex imageMutex;  // the local image; may be taken inside listMutex, never around it
    fx::ListKind curListKind = fx::ListKind::None;
    int32_t writeBurst = 0;
    int32_t onceBurst = 0;
    int32_t successCount = 0;
    std::atomic<bool> linkFailed {false};  // read by host threads, written by the exchange thread
    CallBackFunc callback = nullptr;
    int32_t callbackUser = 0;
    fx::LocalImage image {};
};

namespace fx {
Mitsubishi_FX3U_FX3G &Driver();
}

#endif

// The driver instance: the library's only state. Every export works on the
// one static instance returned by fx::Driver().
#ifndef FX_CORE_DRIVER_H
#define FX_CORE_DRIVER_H

#include "core/givenup.h"
#include "fx3u_driver.h"
#include "vars/image.h"
#include "vars/recordlist.h"

#include <QMutex>
#include <atomic>
#include <cstdint>

// Which list the request in flight came from.
enum ListKind : int32_t { kReadList = 0, kWriteList = 1, kOnceList = 2, kNoList = 100 };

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
    fx::RecordList<VarInfo> readVarList;
    fx::RecordList<VarInfo> writeVarList;
    fx::RecordList<VarInfo> onceReadVarList;
    fx::RecordList<FrameInfo> frameList;
    fx::GivenUpParts writeGivenUp;  // host variables of writeVarList with a record given up
    fx::GivenUpParts onceGivenUp;   // the same for onceReadVarList
    QMutex listMutex;   // the three variable lists and frame building
    QMutex imageMutex;  // the local image; may be taken inside listMutex, never around it
    int32_t curListKind = kNoList;
    int32_t writeBurst = 0;
    int32_t onceBurst = 0;
    int32_t successCount = 0;
    std::atomic<bool> linkFailed{false};  // read by host threads, written by the exchange thread
    CallBackFunc callback = nullptr;
    int32_t callbackUser = 0;
    fx::LocalImage image{};
};

namespace fx {
Mitsubishi_FX3U_FX3G &Driver();
}

#endif

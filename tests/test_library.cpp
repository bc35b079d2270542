// SPDX-License-Identifier: MIT
// The library as a host runtime sees it: loaded with dlopen, every export
// resolved by its undecorated name, and unloaded with work still queued.
#include "fx3u_driver.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

const char *const kExports[] = {
    "SetComInfo",       "FlashLocalRegister", "RegistCallBackFuncIntf", "AddListReadVar",
    "AddListWriteVar",  "AddListOnceReadVar", "ReCreatReadVarList",     "ComCommunication",
    "DataCom",          "SetRegisterData",    "GetRegisterData",        "AddrStringToInt",
    "CheckAddrCorrect", "AddrMutilCopy",
};

template <typename F> F Resolve(void *lib, const char *name)
{
    return reinterpret_cast<F>(dlsym(lib, name));
}

}  // namespace

TEST(Library, ResolvesEveryExportByItsUndecoratedName)
{
    void *lib = dlopen(FX_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name : kExports)
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    EXPECT_NE(dlsym(lib, "_ZN20Mitsubishi_FX3U_FX3GC1Ev"), nullptr) << "default constructor";
    EXPECT_EQ(dlsym(lib, "_ZN2fx6DriverEv"), nullptr) << "internal operations stay hidden";
    dlclose(lib);
}

// Run under LeakSanitizer: every record queued before the unload must be freed
// by it, or the process reports a leak and the test fails.
TEST(Library, UnloadFreesQueuedRecordsAndPendingRequests)
{
    void *lib = dlopen(FX_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto setComInfo = Resolve<decltype(&SetComInfo)>(lib, "SetComInfo");
    auto addRead = Resolve<decltype(&AddListReadVar)>(lib, "AddListReadVar");
    auto addWrite = Resolve<decltype(&AddListWriteVar)>(lib, "AddListWriteVar");
    auto addOnce = Resolve<decltype(&AddListOnceReadVar)>(lib, "AddListOnceReadVar");
    auto next = Resolve<decltype(&ComCommunication)>(lib, "ComCommunication");
    auto reply = Resolve<decltype(&DataCom)>(lib, "DataCom");
    ASSERT_TRUE(setComInfo && addRead && addWrite && addOnce && next && reply);

    static ComInfo info {};  // the host's record outlives the library
    info.blockSize = 4;
    info.retryLimit = 3;
    setComInfo(&info);

    VarInfo v {};
    v.area = QStringLiteral("D");
    v.addrText = QStringLiteral("D100");
    v.count = 2;
    v.data = QByteArray(4, '\x11');
    for (int i = 0; i < 20; ++i) {
        v.start = 100 + 10 * i;
        addRead(&v);
        addWrite(&v, 0);
    }
    v.area = QStringLiteral("SD");
    v.start = 250;
    v.count = 10;
    addOnce(&v);

    FrameInfo *inFlight = next();  // a write request now waits for its reply
    if (inFlight) {
        QByteArray nothing;
        EXPECT_EQ(reply(&nothing), 0);  // failed, retried: still pending
    }

    ASSERT_EQ(dlclose(lib), 0);
    EXPECT_EQ(dlopen(FX_DRIVER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "library still loaded";
}

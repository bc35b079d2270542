// SPDX-License-Identifier: MIT
// The setup exports: the host's settings record, the three flash values and
// the completion callback.
#include "core/boundary.h"
#include "core/driver.h"

#include <QMutexLocker>

using fx::Driver;

extern "C" {

void SetComInfo(ComInfo *info)
{
    fx::Guarded([&] {
        // Null detaches the record: the exports that need it do nothing.
        Driver().comInfo = info;
        if (!info)
            return;
        info->hostWord52 = 0;
        info->hostWord40 = 0;
    });
}

void FlashLocalRegister(int a, int b, int c)
{
    fx::Guarded([&] {
        Mitsubishi_FX3U_FX3G &d = Driver();
        // Any thread may call it: the three values change together, under
        // the list lock, which no caller holds.
        QMutexLocker lock(&d.listMutex);
        d.flashValues[0] = a;
        d.flashValues[1] = b;
        d.flashValues[2] = c;
    });
}

void RegistCallBackFuncIntf(CallBackFunc fn, int user)
{
    fx::Guarded([&] {
        Mitsubishi_FX3U_FX3G &d = Driver();
        d.callback = fn;
        d.callbackUser = user;
    });
}

}  // extern "C"

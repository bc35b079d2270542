// The setup exports: the host's settings record, the three flash values and
// the completion callback.
#include "core/driver.h"

using fx::Driver;

extern "C" {

void SetComInfo(ComInfo *info)
{
    Driver().comInfo = info;
    info->hostWord52 = 0;
    info->hostWord40 = 0;
}

void FlashLocalRegister(int a, int b, int c)
{
    Mitsubishi_FX3U_FX3G &d = Driver();
    d.flashValues[0] = a;
    d.flashValues[1] = b;
    d.flashValues[2] = c;
}

void RegistCallBackFuncIntf(CallBackFunc fn, int user)
{
    Mitsubishi_FX3U_FX3G &d = Driver();
    d.callback = fn;
    d.callbackUser = user;
}

}  // extern "C"

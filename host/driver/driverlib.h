// SPDX-License-Identifier: MIT
// The driver library as a runtime loads it: dlopen, then every export
// resolved by its undecorated name.
#ifndef FXHOST_DRIVERLIB_H
#define FXHOST_DRIVERLIB_H

#include "fx3u_driver.h"

#include <QString>
#include <memory>

namespace fxhost {

// The fourteen exports. Tests may fill it with their own functions.
struct DriverApi {
    decltype(&::SetComInfo) setComInfo = nullptr;
    decltype(&::FlashLocalRegister) flashLocalRegister = nullptr;
    decltype(&::RegistCallBackFuncIntf) registCallBackFuncIntf = nullptr;
    decltype(&::AddListReadVar) addListReadVar = nullptr;
    decltype(&::AddListWriteVar) addListWriteVar = nullptr;
    decltype(&::AddListOnceReadVar) addListOnceReadVar = nullptr;
    decltype(&::ReCreatReadVarList) reCreatReadVarList = nullptr;
    decltype(&::ComCommunication) comCommunication = nullptr;
    decltype(&::DataCom) dataCom = nullptr;
    decltype(&::SetRegisterData) setRegisterData = nullptr;
    decltype(&::GetRegisterData) getRegisterData = nullptr;
    decltype(&::AddrStringToInt) addrStringToInt = nullptr;
    decltype(&::CheckAddrCorrect) checkAddrCorrect = nullptr;
    decltype(&::AddrMutilCopy) addrMutilCopy = nullptr;
};

class DriverLibrary {
public:
    // Null with a message when the file cannot be loaded or lacks an export.
    static std::unique_ptr<DriverLibrary> Load(const QString &path, QString *error);
    ~DriverLibrary();  // unloads: the driver's instance is destroyed
    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;

    const DriverApi &Api() const { return api_; }

private:
    explicit DriverLibrary(void *handle) : handle_(handle) { }
    void *handle_;
    DriverApi api_;
};

// The library, by its soname, beside the program (the build tree), or the
// soname alone for the dynamic loader to find (installed).
QString DefaultDriverPath(const QString &programDir);

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
#include "host/driver/driverlib.h"

#include "fx3u_version.h"

#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace fxhost {
namespace {

// The soname, which the runtime package installs: the unversioned name
// belongs to the development package, which a host never needs.
QString LibraryName()
{
    return QStringLiteral("libfx3u_fx3g.so.%1").arg(FX3U_VERSION_MAJOR);
}

template <typename F> void Resolve(void *handle, const char *name, F *slot, QStringList *missing)
{
    void *symbol = dlsym(handle, name);
    if (!symbol)
        missing->append(QLatin1String(name));
    *slot = reinterpret_cast<F>(symbol);
}

QStringList ResolveAll(void *h, DriverApi *a)
{
    QStringList missing;
    Resolve(h, "SetComInfo", &a->setComInfo, &missing);
    Resolve(h, "FlashLocalRegister", &a->flashLocalRegister, &missing);
    Resolve(h, "RegistCallBackFuncIntf", &a->registCallBackFuncIntf, &missing);
    Resolve(h, "AddListReadVar", &a->addListReadVar, &missing);
    Resolve(h, "AddListWriteVar", &a->addListWriteVar, &missing);
    Resolve(h, "AddListOnceReadVar", &a->addListOnceReadVar, &missing);
    Resolve(h, "ReCreatReadVarList", &a->reCreatReadVarList, &missing);
    Resolve(h, "ComCommunication", &a->comCommunication, &missing);
    Resolve(h, "DataCom", &a->dataCom, &missing);
    Resolve(h, "SetRegisterData", &a->setRegisterData, &missing);
    Resolve(h, "GetRegisterData", &a->getRegisterData, &missing);
    Resolve(h, "AddrStringToInt", &a->addrStringToInt, &missing);
    Resolve(h, "CheckAddrCorrect", &a->checkAddrCorrect, &missing);
    Resolve(h, "AddrMutilCopy", &a->addrMutilCopy, &missing);
    return missing;
}

}  // namespace

std::unique_ptr<DriverLibrary> DriverLibrary::Load(const QString &path, QString *error)
{
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error =
            QStringLiteral("cannot load the driver: %1").arg(QString::fromLocal8Bit(dlerror()));
        return nullptr;
    }
    std::unique_ptr<DriverLibrary> lib(new DriverLibrary(handle));
    const QStringList missing = ResolveAll(handle, &lib->api_);
    if (!missing.isEmpty()) {
        *error = QStringLiteral("%1 is not the driver: it does not export %2")
                     .arg(path, missing.join(QStringLiteral(", ")));
        return nullptr;
    }
    return lib;
}

DriverLibrary::~DriverLibrary()
{
    dlclose(handle_);
}

QString DefaultDriverPath(const QString &programDir)
{
    const QStringList places = {programDir, programDir + QStringLiteral("/.."),
                                programDir + QStringLiteral("/../lib")};
    for (const QString &dir : places) {
        const QFileInfo candidate(dir + QLatin1Char('/') + LibraryName());
        if (candidate.exists())
            return candidate.absoluteFilePath();
    }
    return LibraryName();
}

}  // namespace fxhost

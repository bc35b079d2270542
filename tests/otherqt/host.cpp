// SPDX-License-Identifier: MIT
// A host that dlopens a driver and calls every export once, as a runtime
// would. With --own the driver is of this host's Qt and must answer as
// usual; with --foreign it is of the other Qt and every export must give
// its neutral answer without touching the host's records.
// Exit 0 when every answer is as expected; each wrong one is printed.
#include "fx3u_driver.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {

int failures = 0;

void Expect(bool ok, const char *what)
{
    if (!ok) {
        std::printf("wrong: %s\n", what);
        ++failures;
    }
}

template <typename F> F Resolve(void *lib, const char *name)
{
    F f = reinterpret_cast<F>(dlsym(lib, name));
    Expect(f != nullptr, name);
    return f;
}

int calls = 0;
void Count(int, int, int, int)
{
    ++calls;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3
        || (std::strcmp(argv[1], "--own") != 0 && std::strcmp(argv[1], "--foreign") != 0)) {
        std::fprintf(stderr, "usage: %s --own|--foreign DRIVER\n", argv[0]);
        return 2;
    }
    const bool own = std::strcmp(argv[1], "--own") == 0;
    void *lib = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::printf("cannot load %s: %s\n", argv[2], dlerror());
        return 1;
    }
    // A second load of the same file must not say anything again.
    void *again = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);

    static ComInfo info {};
    info.blockSize = 16;
    info.retryLimit = 1;
    info.runMode = FX3U_RUN_MODE_CONTROLLER;
    info.hostWord40 = 5;
    Resolve<decltype(&SetComInfo)>(lib, "SetComInfo")(&info);
    Expect(info.hostWord40 == (own ? 0 : 5), "SetComInfo clears hostWord40 only when own");
    Resolve<decltype(&FlashLocalRegister)>(lib, "FlashLocalRegister")(1, 2, 3);
    Resolve<decltype(&RegistCallBackFuncIntf)>(lib, "RegistCallBackFuncIntf")(Count, 0);

    VarInfo block {};
    block.area = QStringLiteral("D");
    block.start = 100;
    block.count = 1;
    Expect(Resolve<decltype(&AddListReadVar)>(lib, "AddListReadVar")(&block) == (own ? 1 : 0),
           "AddListReadVar");
    VarInfo write = block;
    write.opKind = FX3U_OP_WRITE;
    write.data = QByteArray(2, '\x01');
    Expect(Resolve<decltype(&AddListWriteVar)>(lib, "AddListWriteVar")(&write, 0) == (own ? 1 : 0),
           "AddListWriteVar");
    VarInfo once = block;
    once.start = 200;
    once.count = 40;
    Expect(Resolve<decltype(&AddListOnceReadVar)>(lib, "AddListOnceReadVar")(&once)
               == (own ? 3 : 0),
           "AddListOnceReadVar");
    Expect(once.start == (own ? 232 : 200), "AddListOnceReadVar leaves the record when foreign");

    QList<ReadVarItem> items;
    ReadVarItem item {};
    item.area = QStringLiteral("D");
    item.start = 0;
    item.count = 2;
    items.append(item);
    Expect(Resolve<decltype(&ReCreatReadVarList)>(lib, "ReCreatReadVarList")(items)
               == (own ? 1 : 0),
           "ReCreatReadVarList");
    Expect(items.size() == 1 && items.at(0).area == QStringLiteral("D"), "items unchanged");

    FrameInfo *request = Resolve<decltype(&ComCommunication)>(lib, "ComCommunication")();
    Expect((request != nullptr) == own, "ComCommunication");
    QByteArray ack(1, '\x06');
    Expect(Resolve<decltype(&DataCom)>(lib, "DataCom")(&ack) == (own ? FX3U_RESULT_GOOD : 0),
           "DataCom");
    Expect(calls == (own ? 1 : 0), "the callback is called only when own");

    const QString d = QStringLiteral("D");
    Expect(
        Resolve<decltype(&SetRegisterData)>(lib, "SetRegisterData")(d, 5, 0, QByteArray(2, 'x'), 1)
            == (own ? 1 : 0),
        "SetRegisterData");
    QByteArray values("keep");
    Expect(Resolve<decltype(&GetRegisterData)>(lib, "GetRegisterData")(d, 300, 0, values, 1)
               == (own ? 1 : 0),
           "GetRegisterData");
    Expect(own ? values.size() == 4 && values.at(0) == 0 : values == "keep",
           "GetRegisterData values");

    Expect(Resolve<decltype(&AddrStringToInt)>(lib, "AddrStringToInt")(d, QStringLiteral("100"))
               == (own ? 100 : -1),
           "AddrStringToInt");
    int number = 77;
    const QString message = Resolve<decltype(&CheckAddrCorrect)>(lib, "CheckAddrCorrect")(
        d, QStringLiteral("9000"), &number, 1, FX3U_LANGUAGE_ENGLISH, FX3U_ADDRESS_WORD);
    Expect(message.isEmpty() != own, "CheckAddrCorrect message");
    Expect(number == (own ? 9000 : 77), "CheckAddrCorrect value");
    QList<QString> texts {QStringLiteral("kept")};
    QVector<int> numbers {4};
    const QString question = Resolve<decltype(&AddrMutilCopy)>(lib, "AddrMutilCopy")(
        d, 7998, 3, 1, texts, numbers, FX3U_LANGUAGE_ENGLISH);
    Expect(question.isEmpty() != own, "AddrMutilCopy question");
    Expect((texts == QList<QString> {QStringLiteral("kept")}) != own, "AddrMutilCopy texts");
    Expect((numbers == QVector<int> {4}) != own, "AddrMutilCopy numbers");

    // The host's strings of the answers are destroyed by the host's Qt: a
    // string of the wrong shape would crash here.
    const QString copy = message + question;
    Expect(copy.isEmpty() != own, "the answers are strings of this host's Qt");

    Resolve<decltype(&SetComInfo)>(lib, "SetComInfo")(nullptr);
    if (again)
        dlclose(again);
    dlclose(lib);
    return failures == 0 ? 0 : 1;
}

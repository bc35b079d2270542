// SPDX-License-Identifier: MIT
// A host as an integrator builds it from the installed package alone: the
// two installed headers, the library and Qt Core. One cyclic read of D100
// answered with a canned reply, a value read back, an address checked.
#include <fx3u_driver.h>
#include <fx3u_version.h>

#include <cstdio>
#include <cstring>

namespace {

int failures = 0;

void Expect(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "consumer: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main()
{
    static ComInfo info {};
    info.blockSize = 32;
    info.retryLimit = 2;
    info.runMode = FX3U_RUN_MODE_CONTROLLER;
    SetComInfo(&info);
    RegistCallBackFuncIntf(nullptr, 0);

    QList<ReadVarItem> items;
    ReadVarItem d100 {};
    d100.area = QString::fromLatin1(FX3U_AREA_D);
    d100.start = 100;
    d100.count = 1;
    items.append(d100);
    Expect(ReCreatReadVarList(items) == 1, "one read block");

    const FrameInfo *frame = ComCommunication();
    Expect(frame != nullptr, "a request");
    if (frame) {
        const QByteArray read("\x02"
                              "E0040C802"
                              "\x03"
                              "E9");
        Expect(frame->request == read, "the read frame of D100");
        Expect(frame->replyLength == 8, "an 8-byte reply expected");
    }
    QByteArray reply("\x02"
                     "3412"
                     "\x03"
                     "CD");
    Expect(DataCom(&reply) == FX3U_RESULT_GOOD, "the canned reply is good");

    QByteArray values;
    GetRegisterData(QString::fromLatin1(FX3U_AREA_D), 100, 0, values, 1);
    Expect(values == QByteArray("\x34\x12", 2), "D100 holds 0x1234");

    int number = -1;
    const QString message = CheckAddrCorrect(QString::fromLatin1(FX3U_AREA_X), QStringLiteral("17"),
                                             &number, 1, FX3U_LANGUAGE_ENGLISH, FX3U_ADDRESS_BIT);
    Expect(message.isEmpty() && number == 15, "X17 is address number 15");
    Expect(std::strlen(FX3U_VERSION_STRING) > 0 && FX3U_VERSION_MAJOR >= 1, "a version");

    if (failures == 0)
        std::printf("consumer of fx3u_fx3g %s: D100 = 0x%02X%02X\n", FX3U_VERSION_STRING,
                    static_cast<unsigned char>(values.at(1)),
                    static_cast<unsigned char>(values.at(0)));
    return failures == 0 ? 0 : 1;
}

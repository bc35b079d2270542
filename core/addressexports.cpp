// SPDX-License-Identifier: MIT
// The three address exports. Two of them return a QString, which the host
// makes room for and the export constructs in place: in a host of the other
// Qt that room has the other Qt's size, so the empty answer is written there
// in that Qt's shape. This file therefore does not see the header's
// declarations of them; the calling convention is the same (a QString, like
// ReturnedString, comes back through the room the caller passes).
#include "address/texts.h"
#include "core/qtcheck.h"

#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <cstring>
#include <dlfcn.h>
#include <new>
#include <utility>

#define FX_EXPORT __attribute__((visibility("default")))

// The caller's room for the returned string. Only a named return value
// constructed in place can give its address: the copy constructor is never
// defined, so a copy that was not elided would not link (it has external
// linkage for that: the linker, not the compiler, is the one to tell).
struct ReturnedString {
    ReturnedString() { }
    ReturnedString(const ReturnedString &);
    ~ReturnedString() { }
    alignas(void *) unsigned char room[3 * sizeof(void *)];
};

namespace {

// An empty string of the host's Qt, in its room. A Qt 6 QString is three
// words, null when all are zero; a Qt 5 QString is a pointer to its data,
// which for the empty string is Qt 5's shared null (exported for Qt's own
// inline code).
void PutForeignEmptyString(ReturnedString &r)
{
#if QT_VERSION_MAJOR == 5
    std::memset(r.room, 0, 3 * sizeof(void *));
#else
    void *sharedNull = dlsym(fx::ForeignQtCore(), "_ZN10QArrayData11shared_nullE");
    std::memcpy(r.room, &sharedNull, sizeof sharedNull);
#endif
}

void PutString(ReturnedString &r, QString &&s)
{
    new (r.room) QString(std::move(s));
}

}  // namespace

extern "C" {

FX_EXPORT int AddrStringToInt(QString area, QString address)
{
    if (fx::ForeignQt())
        return -1;
    return fx::AddressNumber(area, address);
}

FX_EXPORT ReturnedString CheckAddrCorrect(QString area, QString address, int *value, int length,
                                          int language, int kind)
{
    ReturnedString r;
    if (fx::ForeignQt())
        PutForeignEmptyString(r);
    else
        PutString(r, fx::CheckAddress(area, address, value, length, language, kind));
    return r;
}

FX_EXPORT ReturnedString AddrMutilCopy(QString area, int start, int count, int step,
                                       QList<QString> &texts, QVector<int> &numbers, int language)
{
    ReturnedString r;
    if (fx::ForeignQt())
        PutForeignEmptyString(r);
    else
        PutString(r, fx::CopyAddresses(area, start, count, step, texts, numbers, language));
    return r;
}

}  // extern "C"

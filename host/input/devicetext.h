// SPDX-License-Identifier: MIT
// Device texts as the user writes them: an area name, its address text and an
// optional element count ("D100", "M0:16", "D_bit10.3", "32CV200:2"), and
// writes ("D100=1234", "M5=1", "32CV200=-1"). Only the shape of the text is
// judged here; whether the address exists is the driver's answer.
#ifndef FXHOST_DEVICETEXT_H
#define FXHOST_DEVICETEXT_H

#include "host/input/areas.h"

#include <QString>

namespace fxhost {

struct DeviceText {
    QString text;  // as written
    QString area;  // area name
    QString address;  // address text, without the area name
    int count = 1;  // bits for bit areas and D_bit, words, or 32-bit counters
    Shape shape = Shape::Word;
};

struct WriteText {
    DeviceText device;
    qint64 value = 0;
};

// False with a message when the text names no area or has a bad count.
bool ParseDeviceText(const QString &text, DeviceText *out, QString *error);

// "DEVICE=VALUE", one element; the value decimal or 0x hexadecimal, negative
// words and counters in two's complement. False with a message.
bool ParseWriteText(const QString &text, WriteText *out, QString *error);

}  // namespace fxhost

#endif

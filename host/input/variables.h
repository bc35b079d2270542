// SPDX-License-Identifier: MIT
// The runtime's variables: device texts that the driver has accepted, with
// their address numbers, and the records that hand them to the driver.
#ifndef FXHOST_VARIABLES_H
#define FXHOST_VARIABLES_H

#include "host/driver/driverlib.h"
#include "host/input/devicetext.h"

#include <QList>
#include <QVector>

namespace fxhost {

// Language codes of the driver's messages.
enum Language : int { kChinese = FX3U_LANGUAGE_CHINESE, kEnglish = FX3U_LANGUAGE_ENGLISH };

struct Variable {
    DeviceText device;
    QString label;  // description from the tag file
    int number = 0;  // address number of the first element
};

// Asks the driver whether the address, with its count, lies in its area
// (CheckAddrCorrect, kind from the area's shape) and converts it
// (AddrStringToInt). Empty when accepted, else the driver's own message.
QString ResolveDevice(const DriverApi &api, const DeviceText &device, int language, int *number);

// The cyclic read record of a variable. Counters: a block of n counters
// carries n + 1.
ReadVarItem ReadItemOf(const Variable &v);
QList<ReadVarItem> ReadItemsOf(const QVector<Variable> &variables);

}  // namespace fxhost

#endif

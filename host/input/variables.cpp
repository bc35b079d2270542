// SPDX-License-Identifier: MIT
#include "host/input/variables.h"

namespace fxhost {

QString ResolveDevice(const DriverApi &api, const DeviceText &device, int language, int *number)
{
    int checked = 0;
    const QString message = api.checkAddrCorrect(device.area, device.address, &checked,
                                                 device.count, language, AddressKind(device.shape));
    // A copy of our own: the library may be unloaded before the text is shown.
    if (!message.isEmpty())
        return QString(message.constData(), message.size());
    *number = api.addrStringToInt(device.area, device.address);
    return QString();
}

ReadVarItem ReadItemOf(const Variable &v)
{
    ReadVarItem item {};
    item.addrText = v.device.address;
    item.area = v.device.area;
    item.count = v.device.shape == Shape::Dword ? v.device.count + 1 : v.device.count;
    item.start = v.number;
    return item;
}

QList<ReadVarItem> ReadItemsOf(const QVector<Variable> &variables)
{
    QList<ReadVarItem> items;
    for (const Variable &v : variables)
        items.append(ReadItemOf(v));
    return items;
}

}  // namespace fxhost

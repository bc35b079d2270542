// SPDX-License-Identifier: MIT
// What the controller's system devices say about it, decoded as the FX3
// programming manual states it, the raw numbers always kept beside.
#ifndef FXHOST_DETECT_SYSTEMDEVICES_H
#define FXHOST_DETECT_SYSTEMDEVICES_H

#include <QString>
#include <QStringList>

#include <optional>

namespace fxhost {

// The values read, each when it was read; which device each is, its
// names and the order they are read in, SystemDevices() says.
struct SystemValues {
    std::optional<int> d8001, d8101, m8000, d8000, d8010, d8011, d8012, m8004, d8004, m8005;
};

using SystemField = std::optional<int> SystemValues::*;

// The devices detection reads, by the driver's address texts, in the order
// they are read: the one table of them.
struct SystemDevice {
    const char *text;  // "SD8001"
    const char *manual;  // "D8001", the manual's name
    const char *what;
    SystemField field;  // where its value is kept
};
const SystemDevice *SystemDevices(int *count);
// The device whose value `field` keeps.
const SystemDevice &SystemDeviceOf(SystemField field);
// "D8001", the manual's name of it, as text.
QString ManualName(SystemField field);

// D8001 (and D8101): two digits of a family, three of a version.
struct ModelCode {
    int family = 0;  // 24
    QString version;  // "3.10"
    QString name;  // "FX3U/FX3UC (FX2N compatible)", empty when the family is not known
    QString model;  // "FX3U/FX3UC", the model the code names; empty as name
};
ModelCode DecodeD8001(int value);
ModelCode DecodeD8101(int value);

// What D8001 and D8101 say together, each fact from its register: the model
// from D8101 when it names one, else from D8001's family; the version from
// D8001, else D8101; and where both name a model, whether it is the same.
struct Identity {
    QString model;  // "FX3G/FX3GC"; empty when neither names one
    QString modelFrom;  // "D8101" or "D8001"; empty with no model
    QString version;  // "3.10"; empty when neither was read
    QString versionFrom;
    // "D8001 says FX3U/FX3UC, D8101 says FX3G/FX3GC: they disagree"; empty
    // when they do not.
    QString conflict;
};
Identity IdentityOf(const SystemValues &v);

// "FX3U/FX3UC 3.10", or the raw code when no model is named.
QString ModelText(const SystemValues &v);
// "1.2 ms" from a scan time in 0.1 ms.
QString ScanText(int tenthsOfMs);

}  // namespace fxhost

#endif

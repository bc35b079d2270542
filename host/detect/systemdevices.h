// What the controller's system devices say about it, decoded as the FX3
// programming manual states it, the raw numbers always kept beside.
#ifndef FXHOST_DETECT_SYSTEMDEVICES_H
#define FXHOST_DETECT_SYSTEMDEVICES_H

#include <QString>
#include <QStringList>

#include <optional>

namespace fxhost {

// The devices detection reads, by the driver's address texts.
struct SystemDevice {
    const char *text;  // "SD8001"
    const char *manual;  // "D8001", the manual's name
    const char *what;
};
const SystemDevice *SystemDevices(int *count);

// D8001 (and D8101): two digits of a family, three of a version.
struct ModelCode {
    int family = 0;  // 24
    QString version;  // "3.10"
    QString name;  // "FX3U/FX3UC (FX2N compatible)", empty when the family is not known
};
ModelCode DecodeD8001(int value);
ModelCode DecodeD8101(int value);

// The values read, each when it was read.
struct SystemValues {
    std::optional<int> d8001, d8101, m8000, d8000, d8010, d8011, d8012, m8004, d8004, m8005;
};

// "FX3U/FX3UC 3.10", or the raw code when the family is not known.
QString ModelText(const SystemValues &v);
// "1.2 ms" from a scan time in 0.1 ms.
QString ScanText(int tenthsOfMs);

}  // namespace fxhost

#endif

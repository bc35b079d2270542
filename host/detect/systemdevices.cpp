#include "host/detect/systemdevices.h"

#include <iterator>

namespace fxhost {
namespace {

const SystemDevice kDevices[] = {
    {"SD8001", "D8001", "model family and version"},
    {"SD8101", "D8101", "model and version"},
    {"SM8000", "M8000", "RUN monitor"},
    {"SD8000", "D8000", "watchdog time, ms"},
    {"SD8010", "D8010", "current scan time, 0.1 ms"},
    {"SD8011", "D8011", "shortest scan time, 0.1 ms"},
    {"SD8012", "D8012", "longest scan time, 0.1 ms"},
    {"SM8004", "M8004", "error"},
    {"SD8004", "D8004", "number of the error device"},
    {"SM8005", "M8005", "battery voltage low"},
};

struct Family {
    int code;
    const char *name;
};

// D8001: the family an FX3 answers for, shared with the older series it
// keeps the programs of.
const Family kD8001Families[] = {
    {24, "FX3U/FX3UC (FX2N compatible)"},
    {26, "FX3G/FX3GC (FX1N compatible)"},
};

// D8101: the FX3 model itself.
const Family kD8101Families[] = {
    {16, "FX3U/FX3UC"},
    {28, "FX3G/FX3GC"},
};

template <size_t N> ModelCode Decode(int value, const Family (&families)[N])
{
    ModelCode m;
    m.family = value / 1000;
    const int version = value % 1000;
    m.version =
        QStringLiteral("%1.%2").arg(version / 100).arg(version % 100, 2, 10, QLatin1Char('0'));
    for (const Family &f : families) {
        if (f.code == m.family)
            m.name = QLatin1String(f.name);
    }
    return m;
}

}  // namespace

const SystemDevice *SystemDevices(int *count)
{
    *count = int(std::size(kDevices));
    return kDevices;
}

ModelCode DecodeD8001(int value)
{
    return Decode(value, kD8001Families);
}

ModelCode DecodeD8101(int value)
{
    return Decode(value, kD8101Families);
}

QString ModelText(const SystemValues &v)
{
    if (v.d8101) {
        const ModelCode m = DecodeD8101(*v.d8101);
        if (!m.name.isEmpty())
            return QStringLiteral("%1 %2").arg(m.name, m.version);
    }
    if (v.d8001) {
        const ModelCode m = DecodeD8001(*v.d8001);
        if (!m.name.isEmpty())
            return QStringLiteral("%1 %2").arg(m.name.section(QLatin1Char(' '), 0, 0), m.version);
        return QStringLiteral("model code %1").arg(*v.d8001);
    }
    return QStringLiteral("model not read");
}

QString ScanText(int tenthsOfMs)
{
    return QStringLiteral("%1.%2 ms").arg(tenthsOfMs / 10).arg(tenthsOfMs % 10);
}

}  // namespace fxhost

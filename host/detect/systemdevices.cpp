// SPDX-License-Identifier: MIT
#include "host/detect/systemdevices.h"

#include <iterator>

namespace fxhost {
namespace {

const SystemDevice kDevices[] = {
    {"SD8001", "D8001", "model family and version", &SystemValues::d8001},
    {"SD8101", "D8101", "model and version", &SystemValues::d8101},
    {"SM8000", "M8000", "RUN monitor", &SystemValues::m8000},
    {"SD8000", "D8000", "watchdog time, ms", &SystemValues::d8000},
    {"SD8010", "D8010", "current scan time, 0.1 ms", &SystemValues::d8010},
    {"SD8011", "D8011", "shortest scan time, 0.1 ms", &SystemValues::d8011},
    {"SD8012", "D8012", "longest scan time, 0.1 ms", &SystemValues::d8012},
    {"SM8004", "M8004", "error", &SystemValues::m8004},
    {"SD8004", "D8004", "number of the error device", &SystemValues::d8004},
    {"SM8005", "M8005", "battery voltage low", &SystemValues::m8005},
};
// Every value has its device: a field added without one is caught here.
static_assert(sizeof(SystemValues) == std::size(kDevices) * sizeof(std::optional<int>),
              "every field of SystemValues has its row in kDevices");

// The FX3 models by the codes their registers hold: D8001 the family the
// model answers for, shared with the older series whose programs it keeps;
// D8101 the model itself.
struct Model {
    const char *name;
    int d8001Family;
    const char *compatible;
    int d8101Code;
};
const Model kModels[] = {
    {"FX3U/FX3UC", 24, "FX2N", 16},
    {"FX3G/FX3GC", 26, "FX1N", 28},
};

// The model whose register holds `family` in its first two digits, or null.
const Model *Find(int family, int Model::*code)
{
    for (const Model &m : kModels) {
        if (m.*code == family)
            return &m;
    }
    return nullptr;
}

ModelCode Digits(int value)
{
    ModelCode m;
    m.family = value / 1000;
    const int version = value % 1000;
    m.version =
        QStringLiteral("%1.%2").arg(version / 100).arg(version % 100, 2, 10, QLatin1Char('0'));
    return m;
}

}  // namespace

const SystemDevice *SystemDevices(int *count)
{
    *count = int(std::size(kDevices));
    return kDevices;
}

const SystemDevice &SystemDeviceOf(SystemField field)
{
    for (const SystemDevice &d : kDevices) {
        if (d.field == field)
            return d;
    }
    Q_UNREACHABLE();
}

QString ManualName(SystemField field)
{
    return QLatin1String(SystemDeviceOf(field).manual);
}

ModelCode DecodeD8001(int value)
{
    ModelCode m = Digits(value);
    if (const Model *known = Find(m.family, &Model::d8001Family)) {
        m.model = QLatin1String(known->name);
        m.name =
            QStringLiteral("%1 (%2 compatible)").arg(m.model, QLatin1String(known->compatible));
    }
    return m;
}

ModelCode DecodeD8101(int value)
{
    ModelCode m = Digits(value);
    if (const Model *known = Find(m.family, &Model::d8101Code))
        m.model = m.name = QLatin1String(known->name);
    return m;
}

Identity IdentityOf(const SystemValues &v)
{
    const ModelCode d8001 = v.d8001 ? DecodeD8001(*v.d8001) : ModelCode();
    const ModelCode d8101 = v.d8101 ? DecodeD8101(*v.d8101) : ModelCode();
    Identity id;
    if (!d8101.model.isEmpty()) {
        id.model = d8101.model;
        id.modelFrom = ManualName(&SystemValues::d8101);
    } else if (!d8001.model.isEmpty()) {
        id.model = d8001.model;
        id.modelFrom = ManualName(&SystemValues::d8001);
    }
    if (v.d8001) {
        id.version = d8001.version;
        id.versionFrom = ManualName(&SystemValues::d8001);
    } else if (v.d8101) {
        id.version = d8101.version;
        id.versionFrom = ManualName(&SystemValues::d8101);
    }
    if (!d8001.model.isEmpty() && !d8101.model.isEmpty() && d8001.model != d8101.model)
        id.conflict = QStringLiteral("%1 says %2, %3 says %4: they disagree")
                          .arg(ManualName(&SystemValues::d8001), d8001.model,
                               ManualName(&SystemValues::d8101), d8101.model);
    return id;
}

QString ModelText(const SystemValues &v)
{
    const Identity id = IdentityOf(v);
    if (!id.model.isEmpty())
        return QStringLiteral("%1 %2").arg(id.model, id.version);
    if (v.d8001 || v.d8101)
        return QStringLiteral("model code %1").arg(v.d8001 ? *v.d8001 : *v.d8101);
    return QStringLiteral("model not read");
}

QString ScanText(int tenthsOfMs)
{
    return QStringLiteral("%1.%2 ms").arg(tenthsOfMs / 10).arg(tenthsOfMs % 10);
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
// What fxhost --detect makes of the controller's system devices.
#include "host/detect/systemdevices.h"

#include <gtest/gtest.h>

TEST(DetectDecoding, D8001AndD8101NameTheFamilyTheModelAndTheVersion)
{
    struct Case {
        int value;
        bool d8101;
        int family;
        const char *version;
        const char *name;
    } const cases[] = {
        {24310, false, 24, "3.10", "FX3U/FX3UC (FX2N compatible)"},
        {26180, false, 26, "1.80", "FX3G/FX3GC (FX1N compatible)"},
        {24100, false, 24, "1.00", "FX3U/FX3UC (FX2N compatible)"},
        {22105, false, 22, "1.05", ""},  // a family it does not know
        {16310, true, 16, "3.10", "FX3U/FX3UC"},
        {28180, true, 28, "1.80", "FX3G/FX3GC"},
    };
    for (const Case &c : cases) {
        const fxhost::ModelCode m = c.d8101 ? fxhost::DecodeD8101(c.value)
                                            : fxhost::DecodeD8001(c.value);
        EXPECT_EQ(m.family, c.family) << c.value;
        EXPECT_EQ(m.version, QLatin1String(c.version)) << c.value;
        EXPECT_EQ(m.name, QLatin1String(c.name)) << c.value;
    }
    fxhost::SystemValues v;
    EXPECT_EQ(fxhost::ModelText(v), QStringLiteral("model not read"));
    v.d8001 = 22105;
    EXPECT_EQ(fxhost::ModelText(v), QStringLiteral("model code 22105"));
    v.d8001 = 26180;
    EXPECT_EQ(fxhost::ModelText(v), QStringLiteral("FX3G/FX3GC 1.80"));
    v.d8101 = 16310;  // D8101 tells the models apart; the version is D8001's
    EXPECT_EQ(fxhost::ModelText(v), QStringLiteral("FX3U/FX3UC 1.80"));
    EXPECT_EQ(fxhost::ScanText(102), QStringLiteral("10.2 ms"));
    EXPECT_EQ(fxhost::ScanText(7), QStringLiteral("0.7 ms"));
}

// Each fact from its register: the model from D8101 when it names one, else
// from D8001's family; the version from D8001, else D8101; and where both
// name a model, whether they name the same one.
TEST(DetectDecoding, EachFactIsTakenFromItsRegisterAndADisagreementIsTold)
{
    struct Case {
        std::optional<int> d8001, d8101;
        const char *model, *modelFrom, *version, *versionFrom, *conflict, *text;
    } const cases[] = {
        {24310, 16310, "FX3U/FX3UC", "D8101", "3.10", "D8001", "", "FX3U/FX3UC 3.10"},
        {24310, 28180, "FX3G/FX3GC", "D8101", "3.10", "D8001",
         "D8001 says FX3U/FX3UC, D8101 says FX3G/FX3GC: they disagree", "FX3G/FX3GC 3.10"},
        {26180, 16310, "FX3U/FX3UC", "D8101", "1.80", "D8001",
         "D8001 says FX3G/FX3GC, D8101 says FX3U/FX3UC: they disagree", "FX3U/FX3UC 1.80"},
        {26180, 28100, "FX3G/FX3GC", "D8101", "1.80", "D8001", "", "FX3G/FX3GC 1.80"},
        {26180, {}, "FX3G/FX3GC", "D8001", "1.80", "D8001", "", "FX3G/FX3GC 1.80"},
        {{}, 16310, "FX3U/FX3UC", "D8101", "3.10", "D8101", "", "FX3U/FX3UC 3.10"},
        // A code that names no model neither names one nor disagrees.
        {24310, 12345, "FX3U/FX3UC", "D8001", "3.10", "D8001", "", "FX3U/FX3UC 3.10"},
        {22105, 16310, "FX3U/FX3UC", "D8101", "1.05", "D8001", "", "FX3U/FX3UC 1.05"},
        {22105, {}, "", "", "1.05", "D8001", "", "model code 22105"},
        {{}, 12345, "", "", "3.45", "D8101", "", "model code 12345"},
        {{}, {}, "", "", "", "", "", "model not read"},
    };
    for (const Case &c : cases) {
        fxhost::SystemValues v;
        v.d8001 = c.d8001;
        v.d8101 = c.d8101;
        const QString which = QStringLiteral("D8001 %1, D8101 %2")
                                  .arg(c.d8001.value_or(-1))
                                  .arg(c.d8101.value_or(-1));
        const fxhost::Identity id = fxhost::IdentityOf(v);
        EXPECT_EQ(id.model, QLatin1String(c.model)) << qPrintable(which);
        EXPECT_EQ(id.modelFrom, QLatin1String(c.modelFrom)) << qPrintable(which);
        EXPECT_EQ(id.version, QLatin1String(c.version)) << qPrintable(which);
        EXPECT_EQ(id.versionFrom, QLatin1String(c.versionFrom)) << qPrintable(which);
        EXPECT_EQ(id.conflict, QLatin1String(c.conflict)) << qPrintable(which);
        EXPECT_EQ(fxhost::ModelText(v), QLatin1String(c.text)) << qPrintable(which);
    }
}

// The table is the one place a system device is named: each row keeps its
// own value, and its two names are of the same device.
TEST(DetectDecoding, EachSystemDeviceKeepsItsOwnValueUnderItsOwnNames)
{
    int count = 0;
    const fxhost::SystemDevice *devices = fxhost::SystemDevices(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        const fxhost::SystemDevice &d = devices[i];
        EXPECT_EQ(QLatin1String(d.text), QLatin1String("S") + QLatin1String(d.manual)) << d.text;
        EXPECT_EQ(&fxhost::SystemDeviceOf(d.field), &d) << d.text;
        fxhost::SystemValues v;
        v.*d.field = 1000 + i;
        for (int j = 0; j < count; ++j)
            EXPECT_EQ((v.*devices[j].field).has_value(), i == j)
                << d.text << " " << devices[j].text;
    }
}

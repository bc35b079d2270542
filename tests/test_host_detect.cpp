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
    v.d8101 = 16310;  // D8101 tells the models apart
    EXPECT_EQ(fxhost::ModelText(v), QStringLiteral("FX3U/FX3UC 3.10"));
    EXPECT_EQ(fxhost::ScanText(102), QStringLiteral("10.2 ms"));
    EXPECT_EQ(fxhost::ScanText(7), QStringLiteral("0.7 ms"));
}

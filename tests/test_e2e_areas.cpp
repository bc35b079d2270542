// SPDX-License-Identifier: MIT
// The driver's area catalogue against the simulated controller's own
// statement of its memory: two tables written apart, which must agree on
// every area's name, numbering and extent.
#include "address/catalogue.h"
#include "sim/areas.h"
#include "sim/devicemap.h"
#include "sim/devicetext.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

namespace {

std::string Digits(int value, int radix)
{
    return QString::number(value, radix).toStdString();
}

TEST(AreaFacts, TheDriverAndTheControllerNameAndNumberEveryAreaAlike)
{
    for (int i = 0; i < fx::kAreaCount; ++i) {
        const fx::AreaInfo *driver = fx::FindArea(static_cast<fx::Area>(i));
        ASSERT_NE(driver, nullptr);
        const fxsim::Area area = fxsim::AreaOfName(driver->name);
        ASSERT_NE(area, fxsim::Area::None) << driver->name;
        const fxsim::AreaFacts *sim = fxsim::FactsOf(area);
        EXPECT_EQ(sim->radix, driver->radix) << driver->name;
        EXPECT_EQ(sim->firstNumber, driver->offset) << driver->name;
        EXPECT_EQ(sim->bitOfWord, driver->textForm == fx::TextForm::RegisterBit) << driver->name;
        EXPECT_EQ(fxsim::IsBitArea(area), driver->bitDevice) << driver->name;
    }
    for (int i = 0; i < fxsim::kAreaCount; ++i) {
        const char *name = fxsim::FactsOf(static_cast<fxsim::Area>(i))->name;
        EXPECT_NE(fx::AreaFromName(QLatin1String(name)), fx::Area::None) << name;
    }
}

// The controller holds every address the driver accepts, and no other;
// only M is held in part, as far as the device map reaches (M0-M3071).
TEST(AreaFacts, TheControllerHoldsTheDriversRangeOfEveryArea)
{
    for (int i = 0; i < fxsim::kAreaCount; ++i) {
        const fxsim::AreaFacts *sim = fxsim::FactsOf(static_cast<fxsim::Area>(i));
        const fx::AreaInfo *driver = fx::FindArea(QLatin1String(sim->name));
        ASSERT_NE(driver, nullptr) << sim->name;
        if (sim->bitOfWord) {
            EXPECT_EQ(fxsim::StoredElements(fxsim::Area::D) * 16, driver->size);
            continue;
        }
        const int held = fxsim::StoredElements(sim->area);
        EXPECT_EQ(held, sim->area == fxsim::Area::M ? 3072 : driver->size) << sim->name;
        // Its first and last element by the numbers the driver writes.
        std::string area;
        int number = -1;
        const std::string first = sim->name + Digits(driver->offset, driver->radix);
        EXPECT_TRUE(fxsim::ParseDevice(first, &area, &number)) << first;
        EXPECT_EQ(number, 0) << first;
        const std::string last = sim->name + Digits(driver->offset + held - 1, driver->radix);
        EXPECT_TRUE(fxsim::ParseDevice(last, &area, &number)) << last;
        EXPECT_EQ(number, held - 1) << last;
        const std::string beyond = sim->name + Digits(driver->offset + held, driver->radix);
        EXPECT_FALSE(fxsim::ParseDevice(beyond, &area, &number)) << beyond;
        if (held == driver->size) {
            EXPECT_EQ(sim->name + std::string(driver->lastText), last);
        }
    }
}

}  // namespace

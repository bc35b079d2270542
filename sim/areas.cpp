// SPDX-License-Identifier: MIT
#include "sim/areas.h"

#include "fx3u_driver.h"

namespace fxsim {
namespace {

// In the order of Area.
const AreaFacts kAreas[kAreaCount] = {
    {Area::X, FX3U_AREA_X, 8, 0, false},         {Area::Y, FX3U_AREA_Y, 8, 0, false},
    {Area::M, FX3U_AREA_M, 10, 0, false},        {Area::SM, FX3U_AREA_SM, 10, 8000, false},
    {Area::S, FX3U_AREA_S, 10, 0, false},        {Area::T, FX3U_AREA_T, 10, 0, false},
    {Area::C, FX3U_AREA_C, 10, 0, false},        {Area::D, FX3U_AREA_D, 10, 0, false},
    {Area::D_bit, FX3U_AREA_D_BIT, 10, 0, true}, {Area::SD, FX3U_AREA_SD, 10, 8000, false},
    {Area::R, FX3U_AREA_R, 10, 0, false},        {Area::TV, FX3U_AREA_TV, 10, 0, false},
    {Area::CV, FX3U_AREA_CV, 10, 0, false},      {Area::C32, FX3U_AREA_32CV, 10, 200, false},
};

}  // namespace

const AreaFacts *FactsOf(Area area)
{
    // The value is used as the index, so kAreas has to keep the order of the enum. Area::None is
    // 14, equal to kAreaCount, and so gives null.
    const int i = static_cast<int>(area);
    return i < kAreaCount ? &kAreas[i] : nullptr;
}

Area AreaOfName(const std::string &name)
{
    // The whole text has to match, so the number is cut off beforehand: "SD" is found, "SD8000"
    // gives Area::None, for which FactsOf returns null.
    for (const AreaFacts &a : kAreas) {
        if (name == a.name)
            return a.area;
    }
    return Area::None;
}

}  // namespace fxsim

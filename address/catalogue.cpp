#include "address/catalogue.h"

#include "fx3u_driver.h"

namespace fx {
namespace {

// Chinese texts are UTF-8; all punctuation is ASCII. The names are those of
// the host interface.
const AreaInfo kCatalogue[kAreaCount] = {
    {Area::X, FX3U_AREA_X, 0, true, 8, 0, 256, "377",
     "地址格式:ooo, 范围:0~377", "Address Format:ooo, range:0~377", TextForm::Number},
    {Area::Y, FX3U_AREA_Y, 0, true, 8, 0, 256, "377",
     "地址格式:ooo, 范围:0~377", "Address Format:ooo, range:0~377", TextForm::Number},
    {Area::M, FX3U_AREA_M, 0, true, 10, 0, 8000, "7999",
     "地址格式:dddd, 范围:0~7999", "Address Format:dddd, range:0~7999", TextForm::Number},
    {Area::SM, FX3U_AREA_SM, 0, true, 10, 8000, 256, "8255",
     "地址格式:dddd, 范围:8000~8255", "Address Format:dddd, range:8000~8255", TextForm::Number},
    {Area::S, FX3U_AREA_S, 0, true, 10, 0, 1000, "999",
     "地址格式:ddd, 范围:0~999", "Address Format:ddd, range:0~999", TextForm::Number},
    {Area::T, FX3U_AREA_T, 0, true, 10, 0, 256, "255",
     "地址格式:ddd, 范围:0~255", "Address Format:ddd, range:0~255", TextForm::Number},
    {Area::C, FX3U_AREA_C, 0, true, 10, 0, 256, "255",
     "地址格式:ddd, 范围:0~255", "Address Format:ddd, range:0~255", TextForm::Number},
    {Area::D, FX3U_AREA_D, 1, false, 10, 0, 8000, "7999",
     "地址格式:dddd, 范围:0~7999", "Address Format:dddd, range:0~7999", TextForm::Number},
    {Area::D_bit, FX3U_AREA_D_BIT, 0, false, 10, 0, 128000, "7999.15",
     "地址格式:ddd.DD, 范围:0.0~7999.15, DD位地址0~15",
     "Address Format:ddd, range:0.0~7999.15, DD-bit addresses 0~15",
     TextForm::RegisterBit},
    {Area::SD, FX3U_AREA_SD, 1, false, 10, 8000, 256, "8255",
     "地址格式:dddd, 范围:8000~8255", "Address Format:dddd, range:8000~8255", TextForm::Number},
    {Area::R, FX3U_AREA_R, 1, false, 10, 0, 32768, "32767",
     "地址格式:ddddd, 范围:0~32767", "Address Format:ddddd, range:0~32767", TextForm::Number},
    {Area::TV, FX3U_AREA_TV, 1, false, 10, 0, 256, "255",
     "地址格式:ddd, 范围:0~255", "Address Format:ddd, range:0~255", TextForm::Number},
    {Area::CV, FX3U_AREA_CV, 1, false, 10, 0, 200, "199",
     "地址格式:ddd, 范围:0~199", "Address Format:ddd, range:0~199", TextForm::Number},
    {Area::C32, FX3U_AREA_32CV, 1, false, 10, 200, 56, "255",
     "地址格式:ddd, 范围:200~255", "Address Format:ddd, range:200~255", TextForm::Number},
};

}  // namespace

const AreaInfo *FindArea(Area area)
{
    const int i = static_cast<int>(area);
    return i >= 0 && i < kAreaCount ? &kCatalogue[i] : nullptr;
}

const AreaInfo *FindArea(const QString &name)
{
    for (const AreaInfo &info : kCatalogue) {
        if (name == QLatin1String(info.name))
            return &info;
    }
    return nullptr;
}

Area AreaFromName(const QString &name)
{
    const AreaInfo *info = FindArea(name);
    return info ? info->area : Area::None;
}

}  // namespace fx

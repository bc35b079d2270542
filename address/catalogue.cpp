// SPDX-License-Identifier: MIT
#include "address/catalogue.h"

#include "fx3u_driver.h"

#include <cstdint>

namespace fx {
namespace {

// Chinese texts are UTF-8; all punctuation is ASCII. The names are those of
// the host interface.
// clang-format off
constexpr AreaInfo kCatalogue[kAreaCount] = {
    {Area::X, FX3U_AREA_X, AddressKind::Bit, true, 8, 0, 256, "377",
     "地址格式:ooo, 范围:0~377", "Address Format:ooo, range:0~377", TextForm::Number},
    {Area::Y, FX3U_AREA_Y, AddressKind::Bit, true, 8, 0, 256, "377",
     "地址格式:ooo, 范围:0~377", "Address Format:ooo, range:0~377", TextForm::Number},
    {Area::M, FX3U_AREA_M, AddressKind::Bit, true, 10, 0, 8000, "7999",
     "地址格式:dddd, 范围:0~7999", "Address Format:dddd, range:0~7999", TextForm::Number},
    {Area::SM, FX3U_AREA_SM, AddressKind::Bit, true, 10, 8000, 256, "8255",
     "地址格式:dddd, 范围:8000~8255", "Address Format:dddd, range:8000~8255", TextForm::Number},
    {Area::S, FX3U_AREA_S, AddressKind::Bit, true, 10, 0, 1000, "999",
     "地址格式:ddd, 范围:0~999", "Address Format:ddd, range:0~999", TextForm::Number},
    {Area::T, FX3U_AREA_T, AddressKind::Bit, true, 10, 0, 256, "255",
     "地址格式:ddd, 范围:0~255", "Address Format:ddd, range:0~255", TextForm::Number},
    {Area::C, FX3U_AREA_C, AddressKind::Bit, true, 10, 0, 256, "255",
     "地址格式:ddd, 范围:0~255", "Address Format:ddd, range:0~255", TextForm::Number},
    {Area::D, FX3U_AREA_D, AddressKind::Word, false, 10, 0, 8000, "7999",
     "地址格式:dddd, 范围:0~7999", "Address Format:dddd, range:0~7999", TextForm::Number},
    {Area::D_bit, FX3U_AREA_D_BIT, AddressKind::Bit, false, 10, 0, 128000, "7999.15",
     "地址格式:ddd.DD, 范围:0.0~7999.15, DD位地址0~15",
     "Address Format:ddd, range:0.0~7999.15, DD-bit addresses 0~15",
     TextForm::RegisterBit},
    {Area::SD, FX3U_AREA_SD, AddressKind::Word, false, 10, 8000, 256, "8255",
     "地址格式:dddd, 范围:8000~8255", "Address Format:dddd, range:8000~8255", TextForm::Number},
    {Area::R, FX3U_AREA_R, AddressKind::Word, false, 10, 0, 32768, "32767",
     "地址格式:ddddd, 范围:0~32767", "Address Format:ddddd, range:0~32767", TextForm::Number},
    {Area::TV, FX3U_AREA_TV, AddressKind::Word, false, 10, 0, 256, "255",
     "地址格式:ddd, 范围:0~255", "Address Format:ddd, range:0~255", TextForm::Number},
    {Area::CV, FX3U_AREA_CV, AddressKind::Word, false, 10, 0, 200, "199",
     "地址格式:ddd, 范围:0~199", "Address Format:ddd, range:0~199", TextForm::Number},
    {Area::C32, FX3U_AREA_32CV, AddressKind::Word, false, 10, 200, 56, "255",
     "地址格式:ddd, 范围:200~255", "Address Format:ddd, range:200~255", TextForm::Number},
};
// clang-format on

// Exactly the characters of `text`, compared in place: no conversion and
// no length scan, as most names differ in their first character.
bool NameIs(const QString &name, const char *text)
{
    const QChar *c = name.constData();
    const int n = name.size();
    for (int i = 0; i < n; ++i) {
        if (text[i] == '\0' || c[i].unicode() != static_cast<unsigned char>(text[i]))
            return false;
    }
    return text[n] == '\0';
}

// The catalogue entries by the first character of their name, so that a
// name is compared with at most the few entries that start like it.
constexpr int kSameFirst = 4;
constexpr int kNoEntry = -1;
struct FirstCharIndex {
    int8_t entries[128][kSameFirst];
};

constexpr FirstCharIndex MakeFirstCharIndex()
{
    FirstCharIndex index {};
    for (auto &row : index.entries)
        for (int8_t &e : row)
            e = kNoEntry;
    for (int i = 0; i < kAreaCount; ++i) {
        int8_t *row = index.entries[static_cast<unsigned char>(kCatalogue[i].name[0]) & 0x7F];
        int k = 0;
        while (row[k] != kNoEntry)
            ++k;  // more than kSameFirst names alike would stop the build here
        row[k] = static_cast<int8_t>(i);
    }
    return index;
}

constexpr FirstCharIndex kFirstCharIndex = MakeFirstCharIndex();

}  // namespace

const AreaInfo *FindArea(Area area)
{
    const int i = static_cast<int>(area);
    return i >= 0 && i < kAreaCount ? &kCatalogue[i] : nullptr;
}

const AreaInfo *FindArea(const QString &name)
{
    if (name.isEmpty() || name.constData()[0].unicode() >= 128)
        return nullptr;
    for (int8_t e : kFirstCharIndex.entries[name.constData()[0].unicode()]) {
        if (e == kNoEntry)
            break;
        if (NameIs(name, kCatalogue[e].name))
            return &kCatalogue[e];
    }
    return nullptr;
}

Area AreaFromName(const QString &name)
{
    const AreaInfo *info = FindArea(name);
    return info ? info->area : Area::None;
}

}  // namespace fx

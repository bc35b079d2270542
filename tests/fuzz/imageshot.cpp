// SPDX-License-Identifier: MIT
#include "imageshot.h"

#include "fx3u_driver.h"

#include <algorithm>

namespace fxfuzz {
namespace {

using fx::Area;

// Value bytes per element: one per bit, two per word, four per counter.
int BytesPerElement(Area a)
{
    if (fx::IsBitArea(a))
        return 1;
    return a == Area::C32 ? 4 : 2;
}

// Elements GetRegisterData counts for `elements` elements (words for 32CV).
int CountOf(Area a, int elements)
{
    return a == Area::C32 ? 2 * elements : elements;
}

struct Window {
    int first;
    int count;
};

// The large areas are watched at both ends, where requests of the harness
// mostly go and where a transfer that runs over its array lands, and M also
// below M3072, where the device map ends; every other area is watched whole.
constexpr int kEndWindow = 512;

std::vector<Window> WindowsOf(const fx::AreaInfo &info)
{
    if (info.size <= 2 * kEndWindow)
        return {{0, info.size}};
    std::vector<Window> w {{0, kEndWindow}};
    if (info.area == Area::M)
        w.push_back({3072 - kEndWindow, kEndWindow});
    w.push_back({info.size - kEndWindow, kEndWindow});
    return w;
}

// The element at byte `index` of an area's shot, or -1.
int ElementAt(const fx::AreaInfo &info, int index)
{
    const int size = BytesPerElement(info.area);
    int skipped = 0;
    for (const Window &w : WindowsOf(info)) {
        if (index < (skipped + w.count) * size)
            return w.first + index / size - skipped;
        skipped += w.count;
    }
    return -1;
}

uint32_t ElementValue(const QByteArray &bytes, int size, int element)
{
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(bytes.at(element * size + i));
    return v;
}

std::string Describe(const char *what, Area a, int element)
{
    return std::string(what) + " " + fx::FindArea(a)->name + " element " + std::to_string(element);
}

}  // namespace

ImageShot TakeImageShot()
{
    ImageShot shot;
    for (int i = 0; i < fx::kAreaCount; ++i) {
        const fx::AreaInfo &info = *fx::FindArea(static_cast<Area>(i));
        if (info.area == Area::D_bit)
            continue;
        const QString name = QString::fromLatin1(info.name);
        for (const Window &w : WindowsOf(info)) {
            // Sized beforehand, so that the values are written in place.
            QByteArray bytes(w.count * BytesPerElement(info.area), '\0');
            GetRegisterData(name, w.first, 0, bytes, CountOf(info.area, w.count));
            shot.areas[i] += bytes;
        }
    }
    return shot;
}

std::string ChangeOutside(const ImageShot &before, const ImageShot &after,
                          const std::vector<Span> &allowed)
{
    for (int i = 0; i < fx::kAreaCount; ++i) {
        const QByteArray &a = before.areas[i];
        const QByteArray &b = after.areas[i];
        if (a == b)
            continue;
        const fx::AreaInfo &info = *fx::FindArea(static_cast<Area>(i));
        if (a.size() != b.size())
            return Describe("image size changed in", info.area, 0);
        for (int k = 0; k < a.size(); ++k) {
            if (a.at(k) == b.at(k))
                continue;
            const int element = ElementAt(info, k);
            const bool inside = std::any_of(allowed.begin(), allowed.end(), [&](const Span &s) {
                return s.Holds(info.area, element);
            });
            if (!inside)
                return Describe("image changed outside the request at", info.area, element);
        }
    }
    return {};
}

std::string DifferenceFromController(const Span &span, const fxsim::Memory &memory)
{
    const fx::AreaInfo &info = *fx::FindArea(span.area);
    const int size = BytesPerElement(span.area);
    QByteArray bytes(span.count * size, '\0');
    GetRegisterData(QString::fromLatin1(info.name), span.first, 0, bytes,
                    CountOf(span.area, span.count));
    for (int k = 0; k < span.count; ++k) {
        const int e = span.first + k;
        const std::optional<uint32_t> held = memory.Get(info.name, e);
        if (held && ElementValue(bytes, size, k) != *held)
            return Describe("image differs from the controller at", span.area, e);
    }
    return {};
}

}  // namespace fxfuzz

// SPDX-License-Identifier: MIT
// Prints the driver's memory areas and where they lie in the controller's
// address spaces as a Lua table, for the Wireshark dissector: the dissector
// names devices by the very map the driver builds its frames with.
#include "address/catalogue.h"
#include "protocol/devicemap.h"

#include <cstdio>

namespace {

// The manual's names of the system devices, which the driver calls SM and SD.
const char *ManualPrefix(const fx::AreaInfo &info)
{
    if (info.area == fx::Area::SM)
        return "M";
    if (info.area == fx::Area::SD)
        return "D";
    return info.name;
}

}  // namespace

int main()
{
    std::printf("-- Generated from the driver's area catalogue and device map at build time.\n");
    std::printf("local FX3U_AREAS = {\n");
    for (int i = 0; i < fx::kAreaCount; ++i) {
        const fx::Area area = static_cast<fx::Area>(i);
        const fx::AreaInfo *info = fx::FindArea(area);
        const fx::DeviceMap *map = fx::FindDeviceMap(area);
        // D_bit reads the words of D: its requests are D's.
        if (!info || !map || info->textForm == fx::TextForm::RegisterBit)
            continue;
        std::printf("  {name=\"%s\", manual=\"%s\", radix=%d, offset=%d, size=%d, dev=\"%c\", "
                    "read=%d, write=%d, force=%d, bytes=%d, upper_from=%d, upper_base=%d, "
                    "map_end=%d},\n",
                    info->name, ManualPrefix(*info), info->radix, info->offset, info->size,
                    map->device, map->readBase, map->wordWriteBase, map->forceBase,
                    map->elementBytes, map->upperFrom, map->upperReadBase, map->mapEnd);
    }
    std::printf("}\n\n");
    return 0;
}

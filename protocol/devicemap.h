// SPDX-License-Identifier: MIT
// Where each memory area lies in the controller's address spaces, for each
// of the three commands: the one table that the read and write builders share.
#ifndef FX_PROTOCOL_DEVICEMAP_H
#define FX_PROTOCOL_DEVICEMAP_H

#include "address/catalogue.h"

namespace fx {

constexpr int kNoCommand = -1;

struct DeviceMap {
    Area area;
    int readBase;  // byte address of element 0 for a read, or kNoCommand
    int wordWriteBase;  // byte address of element 0 for a word write, or kNoCommand
    int forceBase;  // device number of bit 0 for a force, or kNoCommand
    char device;  // index 3 of read and word-write frames
    int elementBytes;  // 2 a word, 4 a 32-bit counter; 0 a bit device, read by byte
    int upperFrom;  // first element read from upperReadBase; 0 when none is
    int upperReadBase;  // read base from element upperFrom on
    int mapEnd;  // elements the map reaches, where it ends before the catalogue's range; else 0
};

// The entry of an area, or null for Area::None.
const DeviceMap *FindDeviceMap(Area area);

// A request's byte count is two hexadecimal digits.
constexpr int kMaxRequestBytes = 0xFF;
// Largest `count` of a word-write record whose byte count fits (2 per word).
constexpr int kMaxWriteWords = kMaxRequestBytes / 2;

// Largest `count` of a read block of the map's area whose byte count fits:
// bytes of a bit device, 16-bit words, or for 32-bit counters one more than
// the counters it reads.
int ReadCountLimit(const DeviceMap &map);
// The same for an area; no limit (INT_MAX) for one without a map, which no
// request is built for.
int ReadCountLimit(Area area);

// Elements from 0 that a write may reach: the catalogue's range, cut where
// the map ends sooner.
int WritableElements(const DeviceMap &map);
// Bytes from 0 that a read of a bit device may reach, or -1 for no limit.
int ReadableBytes(const DeviceMap &map);

// Read byte address of `start`: its byte for a bit device, else its element.
int ReadByteAddress(const DeviceMap &map, int start);
int WordWriteByteAddress(const DeviceMap &map, int start);
int ForceDeviceNumber(const DeviceMap &map, int start);

}  // namespace fx

#endif

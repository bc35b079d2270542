// SPDX-License-Identifier: MIT
// The local image of controller memory: one fixed array per memory area,
// inside the driver instance, indexed by address number. Callers of the
// transfer operations hold imageMutex.
#ifndef FX_VARS_IMAGE_H
#define FX_VARS_IMAGE_H

#include "address/catalogue.h"
#include "fx3u_driver.h"

#include <cstdint>

namespace fx {

struct LocalImage {
    uint8_t bitsX[33];
    uint8_t bitsY[33];
    uint8_t bitsM[1000];
    uint8_t bitsS[512];
    uint8_t bitsSM[126];
    uint8_t bitsT[40];
    uint8_t bitsC[40];
    uint16_t wordsD[8000];
    uint16_t wordsSD[1000];
    uint16_t wordsR[32768];
    uint16_t wordsTV[256];
    uint16_t wordsCV[200];
    uint32_t dwords32CV[56];
};
static_assert(sizeof(LocalImage) == 86456, "the image is 86,456 bytes");

// A bit array packed 8 bits per byte, least significant bit first.
struct BitSpan {
    uint8_t *bytes;
    int bits;
};
struct WordSpan {
    uint16_t *words;
    int count;
};
struct DwordSpan {
    uint32_t *values;
    int count;
};

// How an area's values are held in the image.
enum class Cells { None, Bits, WordBits, Words, Dwords };

struct ImageTarget {
    Cells cells = Cells::None;
    BitSpan bits {nullptr, 0};
    WordSpan words {nullptr, 0};
    DwordSpan dwords {nullptr, 0};
};

// The array that holds an area (D_bit: the bits of wordsD), or Cells::None.
ImageTarget TargetOf(LocalImage &image, Area area);
// Elements the target holds: bits (of wordsD for D_bit), words, or 32-bit
// counters; 0 for Cells::None.
int ImageElements(const ImageTarget &target);
// The same for an area's array, without an image.
int ImageElements(Area area);

// Transfers in the value-byte format. Elements outside the array are not
// transferred. count is in the record's units (bits; words; 16-bit words for
// 32-bit counters, which move count / 2 counters). A read keeps position i of
// `bytes` for element start + i: it grows `bytes` only as far as the last
// element it transfers, with zeros for the positions it skips.
void ImageWriteBits(int start, BitSpan bits, const QByteArray &bytes, int count);
void ImageWriteWordBits(int start, WordSpan words, const QByteArray &bytes, int count);
void ImageWriteWords(int start, WordSpan words, const QByteArray &bytes, int count);
void ImageWriteDwords(int start, DwordSpan values, const QByteArray &bytes, int count);
void ImageReadBits(QByteArray &bytes, BitSpan bits, int start, int count);
void ImageReadWordBits(QByteArray &bytes, WordSpan words, int start, int count);
void ImageReadWords(QByteArray &bytes, WordSpan words, int start, int count);
void ImageReadDwords(QByteArray &bytes, DwordSpan values, int start, int count);

// Dispatch on the target's cells; nothing for Cells::None.
void ImageWrite(const ImageTarget &target, int start, const QByteArray &bytes, int count);
void ImageRead(QByteArray &bytes, const ImageTarget &target, int start, int count);

}  // namespace fx

#endif

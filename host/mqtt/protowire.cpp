// SPDX-License-Identifier: MIT
#include "host/mqtt/protowire.h"

namespace fxhost {
namespace protowire {
namespace {

// Writes and reads single fields of the protocol-buffers wire format. Writer appends a tag and
// then the value, and Reader walks the same layout with at_ as its place in the message. The raw
// reads check how many bytes are left before taking them, and Next passes a failure to Fail, which
// moves at_ to the end so that a loop on AtEnd stops.
constexpr int kLongestVarint = 10;
constexpr quint32 kLargestFieldNumber = (1u << 29) - 1;

}  // namespace

void Writer::Varint(quint32 number, quint64 value)
{
    Tag(number, WireType::Varint);
    RawVarint(value);
}

void Writer::Fixed64(quint32 number, quint64 value)
{
    Tag(number, WireType::Fixed64);
    RawLittleEndian(value, 8);
}

void Writer::Fixed32(quint32 number, quint32 value)
{
    Tag(number, WireType::Fixed32);
    RawLittleEndian(value, 4);
}

void Writer::Bytes(quint32 number, const QByteArray &value)
{
    Tag(number, WireType::Bytes);
    RawVarint(quint64(value.size()));
    out_ += value;
}

void Writer::Tag(quint32 number, WireType type)
{
    // Field 1 as Bytes gives 10, one byte; field 16 gives 130, which takes two, 0x82 0x01.
    RawVarint((quint64(number) << 3) | quint64(type));
}

void Writer::RawVarint(quint64 value)
{
    // Seven bits a byte, lowest first; the top bit says more follow.
    while (value >= 0x80) {
        // 200 goes out as 0xC8 0x01: its low seven bits are 0x48, marked with the top bit, and 1
        // is left. A value of 0 skips the loop and still writes one byte.
        out_ += char((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out_ += char(value);
}

void Writer::RawLittleEndian(quint64 value, int width)
{
    for (int i = 0; i < width; ++i)
        out_ += char((value >> (8 * i)) & 0xFF);
}

bool Reader::Next(Field *field, QString *error)
{
    quint64 tag = 0;
    if (!RawVarint(&tag))
        return Fail(QStringLiteral("a field's tag runs past the end"), error);
    const quint64 number = tag >> 3;
    if (number == 0 || number > kLargestFieldNumber)
        return Fail(QStringLiteral("field number %1 is not allowed").arg(number), error);
    field->number = quint32(number);
    // Both values are cleared because callers reuse one Field for a whole message.
    field->integer = 0;
    field->bytes.clear();
    switch (tag & 7) {
    case quint64(WireType::Varint):
        field->type = WireType::Varint;
        if (!RawVarint(&field->integer))
            return Fail(QStringLiteral("field %1: a bad varint").arg(number), error);
        return true;
    case quint64(WireType::Fixed64):
        field->type = WireType::Fixed64;
        if (!RawLittleEndian(8, &field->integer))
            return Fail(QStringLiteral("field %1: cut short").arg(number), error);
        return true;
    case quint64(WireType::Fixed32):
        field->type = WireType::Fixed32;
        if (!RawLittleEndian(4, &field->integer))
            return Fail(QStringLiteral("field %1: cut short").arg(number), error);
        return true;
    case quint64(WireType::Bytes): {
        field->type = WireType::Bytes;
        quint64 length = 0;
        // Compared as 64 bits before the casts to int below, which are exact once the length is
        // known to fit.
        if (!RawVarint(&length) || length > quint64(message_.size() - at_))
            return Fail(QStringLiteral("field %1: its length runs past the end").arg(number),
                        error);
        field->bytes = message_.mid(at_, int(length));
        at_ += int(length);
        return true;
    }
    default:
        break;
    }
    // Wire types 3, 4, 6 and 7 end here. The message cannot be read on, as the field's length is
    // unknown.
    return Fail(QStringLiteral("field %1: wire type %2 is not read").arg(number).arg(tag & 7),
                error);
}

bool Reader::RawVarint(quint64 *value)
{
    *value = 0;
    for (int i = 0; i < kLongestVarint && at_ < message_.size(); ++i) {
        const quint8 byte = quint8(message_.at(at_++));
        // The tenth byte holds the 64th bit alone.
        if (i == kLongestVarint - 1 && byte > 1)
            return false;
        *value |= quint64(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            return true;
    }
    // Reached when the message ends in the middle of a varint.
    return false;
}

bool Reader::RawLittleEndian(int width, quint64 *value)
{
    if (message_.size() - at_ < width)
        return false;
    *value = 0;
    for (int i = 0; i < width; ++i)
        *value |= quint64(quint8(message_.at(at_ + i))) << (8 * i);
    at_ += width;
    return true;
}

bool Reader::Fail(const QString &what, QString *error)
{
    at_ = message_.size();
    if (error)
        *error = what;
    return false;
}

}  // namespace protowire
}  // namespace fxhost

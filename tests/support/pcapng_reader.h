// SPDX-License-Identifier: MIT
// A pcapng reader of the tests' own, written from the file format and not
// from fxhost's writer: blocks, their lengths at both ends, the interface's
// options and each packet's time, direction, data and comment.
#ifndef FX_TESTS_PCAPNG_READER_H
#define FX_TESTS_PCAPNG_READER_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

namespace fxtest {

struct PcapngPacket {
    uint64_t timeUnits = 0;  // in the interface's resolution
    int direction = 0;  // epb_flags bits 0-1: 1 inbound, 2 outbound, 0 unknown
    QByteArray data;
    uint32_t originalLength = 0;
    QString comment;  // the first
    QStringList comments;
};

struct Pcapng {
    bool valid = false;
    QString error;  // why it is not valid
    int sections = 0;
    int interfaces = 0;
    int linkType = -1;
    QString ifName, ifDescription;
    int tsResol = 6;  // if_tsresol, 10^-n seconds
    QVector<PcapngPacket> packets;
    int trailingBytes = 0;  // of a block cut off at the end
};

namespace pcapng_detail {

inline uint32_t U32(const QByteArray &b, int at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(b.at(at + i));
    return v;
}

inline uint16_t U16(const QByteArray &b, int at)
{
    return uint16_t(uint8_t(b.at(at)) | (uint8_t(b.at(at + 1)) << 8));
}

// Options from `at` to `end`: code, length, value padded to 4.
template <typename Each> bool ReadOptions(const QByteArray &b, int at, int end, Each each)
{
    while (at + 4 <= end) {
        const uint16_t code = U16(b, at);
        const uint16_t length = U16(b, at + 2);
        if (code == 0)
            return true;
        if (at + 4 + length > end)
            return false;
        each(code, b.mid(at + 4, length));
        at += 4 + ((length + 3) & ~3);
    }
    return at == end;
}

}  // namespace pcapng_detail

inline Pcapng ParsePcapng(const QByteArray &b)
{
    using namespace pcapng_detail;
    Pcapng f;
    int at = 0;
    while (at < b.size()) {
        if (b.size() - at < 12) {
            f.trailingBytes = b.size() - at;
            break;
        }
        const uint32_t type = U32(b, at);
        const uint32_t length = U32(b, at + 4);
        if (length < 12 || length % 4 != 0) {
            f.error = QStringLiteral("block at %1: bad length %2").arg(at).arg(length);
            return f;
        }
        if (at + int(length) > b.size()) {
            f.trailingBytes = b.size() - at;
            break;
        }
        if (U32(b, at + int(length) - 4) != length) {
            f.error = QStringLiteral("block at %1: lengths differ").arg(at);
            return f;
        }
        const int body = at + 8;
        const int end = at + int(length) - 4;
        if (type == 0x0A0D0D0A) {
            if (U32(b, body) != 0x1A2B3C4D) {
                f.error = QStringLiteral("not little-endian or no byte-order magic");
                return f;
            }
            ++f.sections;
        } else if (f.sections == 0) {
            f.error = QStringLiteral("a block before the section header");
            return f;
        } else if (type == 1) {
            ++f.interfaces;
            f.linkType = U16(b, body);
            const bool ok = ReadOptions(b, body + 8, end, [&](uint16_t code, const QByteArray &v) {
                if (code == 2)
                    f.ifName = QString::fromUtf8(v);
                else if (code == 3)
                    f.ifDescription = QString::fromUtf8(v);
                else if (code == 9 && v.size() == 1)
                    f.tsResol = uint8_t(v.at(0));
            });
            if (!ok) {
                f.error = QStringLiteral("interface options overrun");
                return f;
            }
        } else if (type == 6) {
            if (U32(b, body) >= uint32_t(f.interfaces)) {
                f.error = QStringLiteral("packet of an undescribed interface");
                return f;
            }
            PcapngPacket p;
            p.timeUnits = (uint64_t(U32(b, body + 4)) << 32) | U32(b, body + 8);
            const uint32_t captured = U32(b, body + 12);
            p.originalLength = U32(b, body + 16);
            if (body + 20 + int(captured) > end) {
                f.error = QStringLiteral("packet data overrun");
                return f;
            }
            p.data = b.mid(body + 20, int(captured));
            const int options = body + 20 + int((captured + 3) & ~3u);
            const bool ok = ReadOptions(b, options, end, [&](uint16_t code, const QByteArray &v) {
                if (code == 1)
                    p.comments << QString::fromUtf8(v);
                else if (code == 2 && v.size() == 4)
                    p.direction = int(U32(v, 0) & 3);
            });
            if (!ok) {
                f.error = QStringLiteral("packet options overrun");
                return f;
            }
            p.comment = p.comments.value(0);
            f.packets << p;
        }
        at += int(length);
    }
    f.valid = f.sections == 1 && f.interfaces >= 1;
    if (!f.valid && f.error.isEmpty())
        f.error = QStringLiteral("no section header or interface");
    return f;
}

inline Pcapng ReadPcapng(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Pcapng f;
        f.error = file.errorString();
        return f;
    }
    return ParsePcapng(file.readAll());
}

}  // namespace fxtest

#endif

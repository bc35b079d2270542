// SPDX-License-Identifier: MIT
#include "host/capture/pcapng.h"

namespace fxhost {
namespace {

constexpr quint32 kSectionHeaderType = 0x0A0D0D0A;
constexpr quint32 kInterfaceDescriptionType = 0x00000001;
constexpr quint32 kEnhancedPacketType = 0x00000006;
constexpr quint32 kByteOrderMagic = 0x1A2B3C4D;

constexpr quint16 kOptEndOfOpt = 0;
constexpr quint16 kOptComment = 1;
constexpr quint16 kIfName = 2;
constexpr quint16 kIfDescription = 3;
constexpr quint16 kIfTsResol = 9;
constexpr quint16 kEpbFlags = 2;

// epb_flags bits 0-1: the direction.
constexpr quint32 kInboundFlag = 1;
constexpr quint32 kOutboundFlag = 2;

void Put16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void Put32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

void PadTo4(QByteArray &b)
{
    while (b.size() % 4 != 0)
        b.append('\0');
}

void PutOption(QByteArray &b, quint16 code, const QByteArray &value)
{
    Put16(b, code);
    Put16(b, quint16(value.size()));
    b.append(value);
    PadTo4(b);
}

// Type, total length, body, total length again.
QByteArray Block(quint32 type, const QByteArray &body)
{
    const quint32 total = quint32(12 + body.size());
    QByteArray b;
    b.reserve(int(total));
    Put32(b, type);
    Put32(b, total);
    b.append(body);
    Put32(b, total);
    return b;
}

}  // namespace

QByteArray SectionHeaderBlock()
{
    QByteArray body;
    Put32(body, kByteOrderMagic);
    Put16(body, 1);  // major version
    Put16(body, 0);  // minor version
    Put32(body, 0xFFFFFFFF);  // section length: not known, 64 bits of -1
    Put32(body, 0xFFFFFFFF);
    return Block(kSectionHeaderType, body);
}

QByteArray InterfaceDescriptionBlock(const QString &name, const QString &description)
{
    QByteArray body;
    Put16(body, kLinkTypeUser0);
    Put16(body, 0);  // reserved
    Put32(body, 0);  // no snap length
    PutOption(body, kIfName, name.toUtf8());
    PutOption(body, kIfDescription, description.toUtf8());
    PutOption(body, kIfTsResol, QByteArray(1, char(6)));
    PutOption(body, kOptEndOfOpt, QByteArray());
    return Block(kInterfaceDescriptionType, body);
}

QByteArray EnhancedPacketBlock(qint64 timeUs, Direction direction, const QByteArray &data,
                               const QStringList &comments)
{
    const quint64 t = quint64(timeUs);
    QByteArray body;
    Put32(body, 0);  // interface 0
    Put32(body, quint32(t >> 32));
    Put32(body, quint32(t & 0xFFFFFFFF));
    Put32(body, quint32(data.size()));  // captured
    Put32(body, quint32(data.size()));  // on the line
    body.append(data);
    PadTo4(body);
    for (const QString &comment : comments)
        PutOption(body, kOptComment, comment.toUtf8());
    QByteArray flags;
    Put32(flags, direction == Direction::Inbound ? kInboundFlag : kOutboundFlag);
    PutOption(body, kEpbFlags, flags);
    PutOption(body, kOptEndOfOpt, QByteArray());
    return Block(kEnhancedPacketType, body);
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
// The blocks of a pcapng file, as Wireshark and tshark read it: one section,
// one interface of link type LINKTYPE_USER0 with microsecond time stamps,
// and a packet block per frame. Each block comes whole, so that a file cut
// off between two writes still opens.
#ifndef FXHOST_CAPTURE_PCAPNG_H
#define FXHOST_CAPTURE_PCAPNG_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fxhost {

// The link type of the frames: the first of those kept for private use.
constexpr quint16 kLinkTypeUser0 = 147;

enum class Direction { Inbound, Outbound };

// Little-endian section header, no options, section length unknown.
QByteArray SectionHeaderBlock();
// The interface: if_name (the port), if_description (its line settings) and
// if_tsresol 6 (microseconds).
QByteArray InterfaceDescriptionBlock(const QString &name, const QString &description);
// One frame of interface 0 at `timeUs` (microseconds since the epoch), its
// direction in epb_flags and an opt_comment for each of `comments`.
QByteArray EnhancedPacketBlock(qint64 timeUs, Direction direction, const QByteArray &data,
                               const QStringList &comments = QStringList());

}  // namespace fxhost

#endif

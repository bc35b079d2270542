// SPDX-License-Identifier: MIT
// Sparkplug B topics: spBv1.0/GROUP/TYPE/EDGE for the edge node's own
// messages and spBv1.0/GROUP/TYPE/EDGE/DEVICE for the controller's, from the
// ids of --sparkplug GROUP/EDGE[/DEVICE].
#ifndef FXHOST_SPARKPLUGTOPIC_H
#define FXHOST_SPARKPLUGTOPIC_H

#include <QString>

namespace fxhost {
namespace sparkplug {

struct Ids {
    QString group;
    QString edge;
    QString device;
};

enum class MessageType { NBirth, NDeath, NData, NCmd, DBirth, DDeath, DData, DCmd };

// "GROUP/EDGE" or "GROUP/EDGE/DEVICE", DEVICE "PLC" when left out. False with
// a message for an empty id, or one holding an MQTT wildcard, which would
// make the topics mean something else.
bool ParseIds(const QString &text, Ids *ids, QString *error);

QString TopicOf(const Ids &ids, MessageType type);

}  // namespace sparkplug
}  // namespace fxhost

#endif

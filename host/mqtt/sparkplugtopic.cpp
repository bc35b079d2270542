// SPDX-License-Identifier: MIT
#include "host/mqtt/sparkplugtopic.h"

#include <QStringList>

namespace fxhost {
namespace sparkplug {
namespace {

const char kNamespace[] = "spBv1.0";
const char kDefaultDevice[] = "PLC";

struct TopicType {
    MessageType type;
    const char *word;
    bool ofDevice;
};

const TopicType kTopicTypes[] = {
    {MessageType::NBirth, "NBIRTH", false}, {MessageType::NDeath, "NDEATH", false},
    {MessageType::NData, "NDATA", false},   {MessageType::NCmd, "NCMD", false},
    {MessageType::DBirth, "DBIRTH", true},  {MessageType::DDeath, "DDEATH", true},
    {MessageType::DData, "DDATA", true},    {MessageType::DCmd, "DCMD", true},
};

// Why an id cannot stand as one topic level; empty when it can.
QString IdFault(const QString &id, const char *what)
{
    if (id.isEmpty())
        return QStringLiteral("the %1 id is empty").arg(QLatin1String(what));
    for (const QChar c : id) {
        if (c == QLatin1Char('+') || c == QLatin1Char('#') || c == QLatin1Char('/')
            || c.unicode() == 0)
            return QStringLiteral("the %1 id \"%2\" holds '%3'")
                .arg(QLatin1String(what), id, c.unicode() == 0 ? QStringLiteral("\\0") : c);
    }
    return QString();
}

}  // namespace

bool ParseIds(const QString &text, Ids *ids, QString *error)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() < 2 || parts.size() > 3) {
        *error = QStringLiteral("--sparkplug takes GROUP/EDGE or GROUP/EDGE/DEVICE, not \"%1\"")
                     .arg(text);
        return false;
    }
    Ids read {parts.at(0), parts.at(1),
              parts.size() == 3 ? parts.at(2) : QLatin1String(kDefaultDevice)};
    for (const QString &fault : {IdFault(read.group, "group"), IdFault(read.edge, "edge node"),
                                 IdFault(read.device, "device")}) {
        if (!fault.isEmpty()) {
            *error = fault;
            return false;
        }
    }
    *ids = read;
    return true;
}

QString TopicOf(const Ids &ids, MessageType type)
{
    for (const TopicType &t : kTopicTypes) {
        if (t.type != type)
            continue;
        QString topic = QLatin1String(kNamespace) + QLatin1Char('/') + ids.group + QLatin1Char('/')
                        + QLatin1String(t.word) + QLatin1Char('/') + ids.edge;
        if (t.ofDevice)
            topic += QLatin1Char('/') + ids.device;
        return topic;
    }
    return QString();
}

}  // namespace sparkplug
}  // namespace fxhost

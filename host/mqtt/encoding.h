// SPDX-License-Identifier: MIT
// What the gateway publishes, apart from how it is written: a value, the
// link, a write's result, the gateway's own status and its Last Will. The
// plain JSON topics are one encoding; another (Sparkplug B, say) plugs in
// behind the same seam without the gateway knowing its bytes.
#ifndef FXHOST_ENCODING_H
#define FXHOST_ENCODING_H

#include "host/exchange/results.h"
#include "host/input/variables.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace fxhost {

struct MqttMessage {
    QByteArray topic;
    QByteArray payload;
    bool retain = false;
};

// A variable as a subscriber is told it. Times are microseconds since the
// epoch, -1 for none.
struct ValueReport {
    const Variable *variable = nullptr;
    QByteArray values;  // the value bytes of its last good read, if any
    VarState state = VarState::Pending;
    qint64 readEpochUs = -1;  // its last good read
};

struct LinkReport {
    LinkState state = LinkState::Connected;
    qint64 lastGoodEpochUs = -1;  // the last good reply of any read
    int baud = 9600;
};

// What became of a write command, as the command's sender is told.
struct WriteResult {
    QJsonValue id;  // as the command gave it; null when it could not be read
    QString device;  // as the command named it; empty when it named none
    QJsonValue value;  // as the command gave it
    QString outcome;  // fxhost's word: finished, given-up, refused, ...
    QString reason;  // empty for a write that finished
    bool hasReadBack = false;
    qint64 readBack = 0;  // the element as read after the write
    qint64 epochUs = 0;
};

class GatewayEncoding {
public:
    virtual ~GatewayEncoding() = default;
    virtual MqttMessage Value(const ValueReport &r) const = 0;
    virtual MqttMessage Link(const LinkReport &r) const = 0;
    virtual MqttMessage Result(const WriteResult &r) const = 0;
    // Published on every connect; the Will says the opposite.
    virtual MqttMessage Online() const = 0;
    virtual MqttMessage Will() const = 0;
    // Where write commands come in.
    virtual QByteArray CommandTopic() const = 0;
};

}  // namespace fxhost

#endif

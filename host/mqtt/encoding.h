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
#include <QVector>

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

    // An encoding with a session of its own (Sparkplug B) says more than
    // the plain topics: a Will that differs from one connection to the
    // next, several messages that must go first on each connect, several
    // command topics, and messages it stamps as they go out. The defaults
    // are the plain case. Called from the client's and the sender's threads.
    virtual MqttMessage WillForConnect() { return Will(); }
    virtual QVector<MqttMessage> OnConnect() { return {Online()}; }
    virtual QVector<QByteArray> CommandTopics() const { return {CommandTopic()}; }
    // The message as it goes out, just before the client takes it; false:
    // it is out of date and goes unsent.
    virtual bool AsSent(MqttMessage *) { return true; }
};

}  // namespace fxhost

#endif

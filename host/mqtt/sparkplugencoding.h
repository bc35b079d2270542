// SPDX-License-Identifier: MIT
// fxhost --sparkplug GROUP/EDGE[/DEVICE]: the gateway as a Sparkplug B edge
// node, the controller its device. Each connect leaves NDEATH with the next
// bdSeq as the Will and begins with NBIRTH and DBIRTH; snapshots become
// DDATA by exception, DDEATH while the controller link is lost and DBIRTH
// when it is back; NCMD Node Control/Rebirth births again; DCMD writes go
// the way of every broker write and their outcome comes back as DDATA of
// the metric. seq is given as a message goes out, so that it follows the
// order on the wire whatever waited on disk; data made before the births in
// force go out as historical, births and deaths made before them not at all.
#ifndef FXHOST_SPARKPLUGENCODING_H
#define FXHOST_SPARKPLUGENCODING_H

#include "host/mqtt/encoding.h"
#include "host/mqtt/mqttwrites.h"
#include "host/mqtt/sparkplugstate.h"
#include "host/mqtt/sparkplugtopic.h"
#include "host/views/liveview.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace fxhost {

// How a write's outcome is told: properties of the metric in its DDATA.
extern const char kWriteOutcomeKey[];  // "Write Outcome": finished, refused, ...
extern const char kWriteReasonKey[];  // "Write Reason", when there is one

struct SparkplugCounts {
    qint64 nodeCommands = 0;
    qint64 rebirths = 0;
    qint64 deviceCommands = 0;
    qint64 refused = 0;  // commands or metrics not acted on
};

class SparkplugEncoding final : public GatewayEncoding {
public:
    using WallMs = std::function<quint64()>;
    SparkplugEncoding(const sparkplug::Ids &ids, const QVector<Variable> &variables,
                      WallMs wallMs = WallMs());

    // The plain messages have no place here: values, link and results are
    // made by Report and Result below.
    MqttMessage Value(const ValueReport &) const override { return {}; }
    MqttMessage Link(const LinkReport &) const override { return {}; }
    MqttMessage Result(const WriteResult &r) const override;
    MqttMessage Online() const override { return {}; }
    // NDEATH of the connection in use, for a disconnect of our own.
    MqttMessage Will() const override;
    QByteArray CommandTopic() const override;

    MqttMessage WillForConnect() override;
    QVector<MqttMessage> OnConnect() override;
    QVector<QByteArray> CommandTopics() const override;
    bool AsSent(MqttMessage *m) override;

    // Exchange thread: what the snapshot asks to be told.
    QVector<MqttMessage> Report(const LiveSnapshot &s, qint64 toEpochUs);
    // Client's thread: an NCMD or DCMD. Writes go to `writes`; what was not
    // acted on comes back as lines to tell.
    QStringList Command(const QByteArray &topic, const QByteArray &payload, MqttWrites &writes);

    SparkplugCounts Counts() const;
    QString Topic(sparkplug::MessageType type) const;

private:
    quint64 StampMs() const;  // strictly rising, under mutex_
    MqttMessage Message(sparkplug::MessageType type, const QByteArray &payload) const;
    QVector<MqttMessage> Births();  // under mutex_
    QStringList DeviceCommand(const QByteArray &payload, MqttWrites &writes);
    int MetricIndex(int variable, int element) const;

    const sparkplug::Ids ids_;
    const QVector<Variable> variables_;
    const WallMs wallMs_;
    const QByteArray nbirth_, ndeath_, dbirth_, ddeath_, ddata_, ncmd_, dcmd_;
    const quint64 runMs_;  // names this run's write ids

    mutable std::mutex mutex_;
    mutable sparkplug::EdgeSession session_;
    mutable quint64 lastStampMs_ = 0;
    QVector<sparkplug::Sample> latest_;  // per variable, from the last snapshot
    bool linkUp_ = true;
    bool deviceBorn_ = false;  // a DBIRTH made for the births in force
    quint64 birthMs_ = 0;  // when the NBIRTH last sent was made
    quint64 seq_ = 0;
    // Write ids of this run's DCMDs, to the metric each writes.
    mutable std::map<QString, int> writeMetric_;
    quint64 writesMade_ = 0;
    std::atomic<bool> rebirthAsked_ {false};
    std::atomic<qint64> nodeCommands_ {0}, rebirths_ {0}, deviceCommands_ {0}, refused_ {0};
};

}  // namespace fxhost

#endif

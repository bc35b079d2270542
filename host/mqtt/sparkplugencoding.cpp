// SPDX-License-Identifier: MIT
#include "host/mqtt/sparkplugencoding.h"

#include "host/views/valuerows.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <climits>

namespace fxhost {

// Turns controller snapshots into Sparkplug messages and incoming commands into writes. Report
// keeps each snapshot's samples in latest_ and has session_ encode births, a death or the changes;
// AsSent sets the final seq as a message leaves. A node command only raises a flag for the next
// Report, while a device command becomes writes whose ids wait in writeMetric_ until Result
// answers on the same metric. Threads share the session, stamps and samples under mutex_; the
// counters and the rebirth flag are atomic instead.
const char kWriteOutcomeKey[] = "Write Outcome";
const char kWriteReasonKey[] = "Write Reason";

namespace {

using sparkplug::MessageType;

constexpr int kSeqModulus = 256;

// What fxhost made itself is read back without the bounds for outsiders.
const sparkplug::DecodeLimits kOwnPayloads {INT_MAX, INT_MAX, 64};

quint64 WallNowMs()
{
    return quint64(QDateTime::currentMSecsSinceEpoch());
}

sparkplug::Property TextProperty(const char *key, const QString &text)
{
    sparkplug::Property p;
    p.key = QLatin1String(key);
    p.type = sparkplug::DataType::String;
    p.value = sparkplug::Value::OfString(text);
    return p;
}

// A JSON document has an array or object at its top, so the id is wrapped in an array. Its quotes
// stay in the key, which keeps the text "1" apart from the number 1.
QString IdKeyOf(const QJsonValue &id)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray {id}).toJson(QJsonDocument::Compact));
}

}  // namespace

// Members are initialised in the order the class declares them: ids_ must stay ahead of the
// topics, which Topic builds from it, and wallMs_ ahead of runMs_, which calls it.
SparkplugEncoding::SparkplugEncoding(const sparkplug::Ids &ids, const QVector<Variable> &variables,
                                     WallMs wallMs)
    : ids_(ids), variables_(variables), wallMs_(wallMs ? std::move(wallMs) : WallMs(WallNowMs)),
      nbirth_(Topic(MessageType::NBirth).toUtf8()), ndeath_(Topic(MessageType::NDeath).toUtf8()),
      dbirth_(Topic(MessageType::DBirth).toUtf8()), ddeath_(Topic(MessageType::DDeath).toUtf8()),
      ddata_(Topic(MessageType::DData).toUtf8()), ncmd_(Topic(MessageType::NCmd).toUtf8()),
      dcmd_(Topic(MessageType::DCmd).toUtf8()), runMs_(wallMs_()), session_(variables)
{
}

QString SparkplugEncoding::Topic(MessageType type) const
{
    return sparkplug::TopicOf(ids_, type);
}

// Stamps rise even when the clock stands still or steps back: after 1000, a clock at 990 gives
// 1001. AsSent needs this to tell messages made before a birth from later ones.
quint64 SparkplugEncoding::StampMs() const
{
    lastStampMs_ = qMax(wallMs_(), lastStampMs_ + 1);
    return lastStampMs_;
}

MqttMessage SparkplugEncoding::Message(MessageType type, const QByteArray &payload) const
{
    return {Topic(type).toUtf8(), payload, false};
}

MqttMessage SparkplugEncoding::Will() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Message(MessageType::NDeath, session_.NodeDeath(StampMs()));
}

QByteArray SparkplugEncoding::CommandTopic() const
{
    return dcmd_;
}

QVector<QByteArray> SparkplugEncoding::CommandTopics() const
{
    return {ncmd_, dcmd_};
}

MqttMessage SparkplugEncoding::WillForConnect()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Message(MessageType::NDeath, session_.WillForConnect(StampMs()));
}

// The node's birth is made first: it puts the session's seq back to 0, and its lower stamp keeps
// AsSent from taking the device's birth for an older one.
QVector<MqttMessage> SparkplugEncoding::Births()
{
    QVector<MqttMessage> out {Message(MessageType::NBirth, session_.NodeBirth(StampMs()))};
    // Before the first snapshot, or while the controller is away, the
    // device is born with the snapshot that has it.
    deviceBorn_ = !latest_.isEmpty() && linkUp_;
    if (deviceBorn_)
        out << Message(MessageType::DBirth, session_.DeviceBirth(latest_, StampMs()));
    return out;
}

QVector<MqttMessage> SparkplugEncoding::OnConnect()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Births();
}

// False means the message is not to go out. With birthMs_ at 5000, a DBIRTH stamped 4000 is held
// back, while a DDATA stamped 4000 goes out marked historical.
bool SparkplugEncoding::AsSent(MqttMessage *m)
{
    const bool nodeBirth = m->topic == nbirth_;
    const bool lifecycle = nodeBirth || m->topic == dbirth_ || m->topic == ddeath_;
    if (!lifecycle && m->topic != ddata_)
        return true;  // NDEATH carries no seq
    sparkplug::Payload p;
    QString error;
    if (!sparkplug::DecodePayload(m->payload, &p, &error, kOwnPayloads))
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    const quint64 madeMs = p.timestamp.value_or(0);
    const bool before = madeMs < birthMs_;
    // A birth or death of an earlier session would undo the one in force.
    if (lifecycle && before)
        return false;
    // Numbering comes after the check above, so a message held back uses no number and leaves no
    // gap. After 255 the next is 0.
    if (nodeBirth) {
        birthMs_ = madeMs;
        seq_ = 0;
    } else {
        seq_ = (seq_ + 1) % kSeqModulus;
    }
    p.seq = seq_;
    if (before) {
        for (sparkplug::Metric &metric : p.metrics)
            metric.isHistorical = true;
    }
    m->payload = sparkplug::EncodePayload(p);
    return true;
}

// Tests in this order: rebirth, lost link, device birth, changes. A device birth carries every
// metric, so no data message goes beside it.
QVector<MqttMessage> SparkplugEncoding::Report(const LiveSnapshot &s, qint64 toEpochUs)
{
    QVector<sparkplug::Sample> samples;
    std::lock_guard<std::mutex> lock(mutex_);
    const quint64 nowMs = StampMs();
    for (int i = 0; i < variables_.size() && i < s.values.size(); ++i) {
        sparkplug::Sample sample;
        if (ShowsValues(s.states[i], s.readUs[i]))
            sample.values = ElementValues(variables_[i], s.values[i]);
        sample.quality = sparkplug::QualityOf(s.states[i]);
        // Microseconds are shifted to the epoch and cut to milliseconds: 2500 with an offset of
        // 1000000 gives 1002. A negative readUs takes the current stamp instead.
        sample.timestampMs = s.readUs[i] < 0 ? nowMs : quint64((s.readUs[i] + toEpochUs) / 1000);
        samples << sample;
    }
    latest_ = samples;
    QVector<MqttMessage> out;
    // Clearing the flag as it is read makes one rebirth of several requests. latest_ must be set
    // by now, since Births fills the device's birth from it.
    if (rebirthAsked_.exchange(false))
        return Births();
    linkUp_ = s.link != LinkState::Lost;
    if (!linkUp_) {
        if (deviceBorn_)
            out << Message(MessageType::DDeath, session_.DeviceDeath(StampMs()));
        deviceBorn_ = false;
        return out;
    }
    if (!deviceBorn_) {
        deviceBorn_ = true;
        out << Message(MessageType::DBirth, session_.DeviceBirth(latest_, StampMs()));
        return out;
    }
    const QByteArray data = session_.DeviceData(latest_, StampMs());
    if (!data.isEmpty())
        out << Message(MessageType::DData, data);
    return out;
}

// An id that is unknown or already answered gives an empty message. The session's record of sent
// values is not touched, so DeviceData still sees a read-back that differs as a change.
MqttMessage SparkplugEncoding::Result(const WriteResult &r) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = writeMetric_.find(r.id.toString());
    if (found == writeMetric_.end())
        return {};
    const sparkplug::MetricDef &def = session_.metrics().at(found->second);
    // Each of this run's ids is answered once.
    writeMetric_.erase(found);
    sparkplug::Metric m;
    m.alias = def.alias;
    m.datatype = def.type;
    const quint64 nowMs = StampMs();
    m.timestamp = nowMs;
    // The read-back; without one, the value as last read.
    const QVector<qint64> known = def.variable < latest_.size() ? latest_.at(def.variable).values
                                                                : QVector<qint64>();
    // Null only with neither a read-back nor a last value for the element: with two known values,
    // element 2 has none.
    m.isNull = !r.hasReadBack && def.element >= known.size();
    if (!m.isNull)
        m.value = sparkplug::Value::OfNumber(def.type,
                                             r.hasReadBack ? r.readBack : known.at(def.element));
    m.properties << TextProperty(kWriteOutcomeKey, r.outcome);
    if (!r.reason.isEmpty())
        m.properties << TextProperty(kWriteReasonKey, r.reason);
    sparkplug::Payload p;
    p.timestamp = nowMs;
    p.seq = 0;  // given as it goes out
    p.metrics << m;
    return Message(MessageType::DData, sparkplug::EncodePayload(p));
}

QStringList SparkplugEncoding::Command(const QByteArray &topic, const QByteArray &payload,
                                       MqttWrites &writes)
{
    if (topic == dcmd_)
        return DeviceCommand(payload, writes);
    if (topic != ncmd_)
        return {};
    nodeCommands_.fetch_add(1);
    sparkplug::NodeCommand command;
    QString error;
    bool decoded = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        decoded = session_.DecodeNodeCommand(payload, &command, &error);
    }
    if (!decoded) {
        refused_.fetch_add(1);
        return {QStringLiteral("Sparkplug NCMD refused: %1").arg(error)};
    }
    if (command.rebirth) {
        rebirths_.fetch_add(1);
        // The births themselves are made by the next Report, from its fresh snapshot.
        rebirthAsked_ = true;
    }
    refused_.fetch_add(command.refusals.size());
    QStringList news;
    for (const QString &r : command.refusals)
        news << QStringLiteral("Sparkplug NCMD: %1").arg(r);
    return news;
}

// The first pass, under the lock, gives each write an id and notes its metric; the second submits.
// The note must come first because Result looks the metric up, and the lock must be released
// because std::mutex is not recursive and Result takes it again.
QStringList SparkplugEncoding::DeviceCommand(const QByteArray &payload, MqttWrites &writes)
{
    deviceCommands_.fetch_add(1);
    QVector<sparkplug::DeviceWrite> asked;
    QString error;
    QVector<WriteCommand> commands;
    QStringList news;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!session_.DecodeDeviceCommand(payload, &asked, &error)) {
            refused_.fetch_add(1);
            return {QStringLiteral("Sparkplug DCMD refused: %1").arg(error)};
        }
        for (const sparkplug::DeviceWrite &w : asked) {
            if (w.variable < 0) {
                // No metric to answer on: told here, counted.
                refused_.fetch_add(1);
                news << QStringLiteral("Sparkplug DCMD: %1").arg(w.refusal);
                continue;
            }
            WriteCommand c;
            c.id = QStringLiteral("spB:%1:%2").arg(runMs_).arg(++writesMade_);
            c.idKey = IdKeyOf(c.id);
            c.deviceText = w.metric;
            c.value = double(w.value);
            c.write.device = variables_.at(w.variable).device;
            c.write.device.text = w.metric;
            c.write.value = w.value;
            writeMetric_[c.id.toString()] = MetricIndex(w.variable, w.element);
            commands << c;
        }
    }
    // Outside the lock: a refusal is answered at once, through Result.
    int i = 0;
    // commands has no entry for writes without a metric, so the same ones are skipped here to keep
    // i in step. A known metric with a bad value is submitted too, along with its refusal.
    for (const sparkplug::DeviceWrite &w : asked) {
        if (w.variable < 0)
            continue;
        writes.SubmitPlaced(commands.at(i++), w.variable, w.element, w.refusal);
    }
    return news;
}

// DeviceCommand passes a pair that WriteOf copied from a metric, so the search finds it; 0 is left
// for a pair that no metric has.
int SparkplugEncoding::MetricIndex(int variable, int element) const
{
    const QVector<sparkplug::MetricDef> &metrics = session_.metrics();
    for (int i = 0; i < metrics.size(); ++i) {
        if (metrics.at(i).variable == variable && metrics.at(i).element == element)
            return i;
    }
    return 0;
}

SparkplugCounts SparkplugEncoding::Counts() const
{
    return {nodeCommands_.load(), rebirths_.load(), deviceCommands_.load(), refused_.load()};
}

}  // namespace fxhost

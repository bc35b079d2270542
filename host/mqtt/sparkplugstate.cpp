// SPDX-License-Identifier: MIT
#include "host/mqtt/sparkplugstate.h"

namespace fxhost {
namespace sparkplug {

// Holds the state of one edge node session and encodes its payloads from it. The constructor lays
// out a fixed table of metrics; births and live data record in sent_ what each metric last told,
// and DeviceData sends only what differs from that. WillForConnect has to run before NodeBirth so
// that both carry the same bdSeq, and NodeBirth restarts the seq that the device messages
// continue. Commands go the other way, matched against the same table. Nothing here locks, so
// callers on several threads must take turns.
const char kBdSeqName[] = "bdSeq";
const char kRebirthName[] = "Node Control/Rebirth";

namespace {

const char kQualityKey[] = "Quality";
constexpr int kSeqModulus = 256;
constexpr int kBdSeqModulus = 256;
// Aliases are unique across the edge node: the rebirth control has the
// first, the device's metrics follow. bdSeq goes by name alone, because the
// NDEATH that carries it is handed over before any birth.
constexpr quint64 kRebirthAlias = 1;
constexpr quint64 kFirstDeviceAlias = 2;

struct ShapeType {
    Shape shape;
    DataType type;
};

const ShapeType kShapeTypes[] = {
    {Shape::Bit, DataType::Boolean},
    {Shape::Word, DataType::Int16},
    {Shape::Dword, DataType::Int32},
};

DataType TypeOf(Shape shape)
{
    for (const ShapeType &s : kShapeTypes) {
        if (s.shape == shape)
            return s.type;
    }
    return DataType::Unknown;
}

Property QualityProperty(Quality quality)
{
    Property p;
    p.key = QLatin1String(kQualityKey);
    p.type = DataType::Int32;
    p.value = Value::OfNumber(DataType::Int32, qint32(quality));
    return p;
}

Metric NodeMetric(const char *name, DataType type, qint64 value, quint64 nowMs)
{
    Metric m;
    m.name = QLatin1String(name);
    m.datatype = type;
    m.timestamp = nowMs;
    m.value = Value::OfNumber(type, value);
    return m;
}

}  // namespace

// There is no default case, so that compilers can warn about a state added later; until it is
// handled, it reads as Bad.
Quality QualityOf(VarState state)
{
    switch (state) {
    case VarState::Ok:
        return Quality::Good;
    case VarState::NotCurrent:
        return Quality::Stale;
    case VarState::Pending:
    case VarState::GivenUp:
    case VarState::NotReadable:
        break;
    }
    return Quality::Bad;
}

// Makes one metric per element, those of a variable side by side, which ChangesData relies on.
// Variables with counts 1 and 3 give firstMetric_ 0 and 1 and aliases 2, then 3 to 5; only the
// second variable's names get an index.
EdgeSession::EdgeSession(const QVector<Variable> &variables)
{
    quint64 alias = kFirstDeviceAlias;
    for (int v = 0; v < variables.size(); ++v) {
        const DeviceText &d = variables.at(v).device;
        firstMetric_.append(metrics_.size());
        for (int e = 0; e < d.count; ++e) {
            MetricDef def;
            def.name = d.count == 1 ? d.text : d.text + QStringLiteral("[%1]").arg(e);
            def.type = TypeOf(d.shape);
            def.alias = alias++;
            def.variable = v;
            def.element = e;
            metrics_.append(def);
        }
    }
    sent_.resize(metrics_.size());
}

// Moves bdSeq on, from 255 back to 0, so call it once per connect. NodeDeath alone repeats the
// current number.
QByteArray EdgeSession::WillForConnect(quint64 nowMs)
{
    bdSeq_ = (bdSeq_ + 1) % kBdSeqModulus;
    return NodeDeath(nowMs);
}

QByteArray EdgeSession::NodeDeath(quint64 nowMs) const
{
    Payload p;
    p.timestamp = nowMs;
    p.metrics.append(NodeMetric(kBdSeqName, DataType::Int64, qMax(bdSeq_, 0), nowMs));
    return EncodePayload(p);
}

// A rebirth within a connection leaves bdSeq_ as it is, so that it still matches the Will handed
// over at connect.
QByteArray EdgeSession::NodeBirth(quint64 nowMs)
{
    seq_ = 0;
    Payload p;
    p.timestamp = nowMs;
    p.seq = seq_;
    p.metrics.append(NodeMetric(kBdSeqName, DataType::Int64, qMax(bdSeq_, 0), nowMs));
    Metric rebirth = NodeMetric(kRebirthName, DataType::Boolean, 0, nowMs);
    rebirth.alias = kRebirthAlias;
    p.metrics.append(rebirth);
    return EncodePayload(p);
}

quint64 EdgeSession::NextSeq()
{
    seq_ = (seq_ + 1) % kSeqModulus;
    return seq_;
}

// hasValue tells a missing value from a real 0, which both store 0 in value.
EdgeSession::Sent EdgeSession::SentOf(int index, const Sample &sample) const
{
    const int element = metrics_.at(index).element;
    Sent s;
    s.hasValue = element < sample.values.size();
    s.value = s.hasValue ? sample.values.at(element) : 0;
    s.quality = sample.quality;
    return s;
}

// Births pass withName to tie each name to its alias; data messages then send the alias alone. The
// timestamp is that of the sample, not of the message. Quality is added only when it is not Good.
Metric EdgeSession::MetricOf(int index, const Sample &sample, bool withName, bool *hasValue) const
{
    const MetricDef &def = metrics_.at(index);
    const Sent s = SentOf(index, sample);
    Metric m;
    if (withName)
        m.name = def.name;
    m.alias = def.alias;
    // Decoders read the value by its datatype, so data messages carry it too.
    m.datatype = def.type;
    m.timestamp = sample.timestampMs;
    m.isNull = !s.hasValue;
    if (s.hasValue)
        m.value = Value::OfNumber(def.type, s.value);
    if (s.quality != Quality::Good)
        m.properties.append(QualityProperty(s.quality));
    if (hasValue)
        *hasValue = s.hasValue;
    return m;
}

QByteArray EdgeSession::DeviceBirth(const QVector<Sample> &samples, quint64 nowMs)
{
    Payload p;
    p.timestamp = nowMs;
    p.seq = NextSeq();
    for (int i = 0; i < metrics_.size(); ++i) {
        const int v = metrics_.at(i).variable;
        // A variable without a sample is born null and Bad, so that the birth still names every
        // metric.
        const Sample sample = v < samples.size() ? samples.at(v) : Sample {{}, Quality::Bad, nowMs};
        p.metrics.append(MetricOf(i, sample, true, nullptr));
        sent_[i] = SentOf(i, sample);
    }
    return EncodePayload(p);
}

// Works element by element: after 1 and 2, the values 1 and 5 send only the second metric. A newer
// timestamp alone is no change.
QByteArray EdgeSession::DeviceData(const QVector<Sample> &samples, quint64 nowMs)
{
    Payload p;
    for (int i = 0; i < metrics_.size(); ++i) {
        const int v = metrics_.at(i).variable;
        if (v >= samples.size())
            continue;
        const Sent now = SentOf(i, samples.at(v));
        // A reference into sent_, so it must not be read after sent_[i] is overwritten below.
        const Sent &was = sent_.at(i);
        const bool valueChanged = now.hasValue != was.hasValue
                                  || (now.hasValue && now.value != was.value);
        if (!valueChanged && now.quality == was.quality)
            continue;
        Metric m = MetricOf(i, samples.at(v), false, nullptr);
        // A value that turns good again says so; a host keeps the last
        // quality it was told.
        if (now.quality == Quality::Good && was.quality != Quality::Good)
            m.properties.append(QualityProperty(Quality::Good));
        p.metrics.append(m);
        sent_[i] = now;
    }
    // Returning before NextSeq keeps an empty message from using up a number.
    if (p.metrics.isEmpty())
        return QByteArray();
    p.timestamp = nowMs;
    p.seq = NextSeq();
    return EncodePayload(p);
}

// Sends all elements of each listed variable without comparing them. Historical samples leave
// sent_ alone, since DeviceData must go on comparing with the last live values.
QByteArray EdgeSession::ChangesData(const QVector<Change> &changes, quint64 nowMs, bool historical)
{
    Payload p;
    for (const Change &c : changes) {
        if (c.variable < 0 || c.variable >= firstMetric_.size())
            continue;
        for (int i = firstMetric_.at(c.variable);
             i < metrics_.size() && metrics_.at(i).variable == c.variable; ++i) {
            Metric m = MetricOf(i, c.sample, false, nullptr);
            m.isHistorical = historical;
            p.metrics.append(m);
            if (!historical)
                sent_[i] = SentOf(i, c.sample);
        }
    }
    if (p.metrics.isEmpty())
        return QByteArray();
    p.timestamp = nowMs;
    p.seq = NextSeq();
    return EncodePayload(p);
}

QByteArray EdgeSession::DeviceDeath(quint64 nowMs)
{
    Payload p;
    p.timestamp = nowMs;
    p.seq = NextSeq();
    return EncodePayload(p);
}

bool EdgeSession::DecodeNodeCommand(const QByteArray &bytes, NodeCommand *command,
                                    QString *error) const
{
    Payload p;
    if (!DecodePayload(bytes, &p, error))
        return false;
    *command = NodeCommand();
    // An alias, when given, decides alone, even if the name says otherwise. A refused metric does
    // not stop the others, and one true value is enough: a later false does not take the rebirth
    // back.
    for (const Metric &m : p.metrics) {
        const bool isRebirth = m.alias ? *m.alias == kRebirthAlias
                                       : m.name == QLatin1String(kRebirthName);
        qint64 on = 0;
        if (!isRebirth)
            command->refusals << QStringLiteral("%1: not a node control").arg(m.name);
        else if (m.isNull || !m.value.NumberAs(DataType::Boolean, &on))
            command->refusals
                << QStringLiteral("%1: not a Boolean").arg(QLatin1String(kRebirthName));
        else
            command->rebirth = command->rebirth || on != 0;
    }
    return true;
}

// The pointer leads into metrics_ and stays good as long as the table does not change. The rebirth
// control is not in it, so its alias finds nothing here.
const MetricDef *EdgeSession::Find(const Metric &m) const
{
    for (const MetricDef &def : metrics_) {
        if (m.alias ? def.alias == *m.alias : def.name == m.name)
            return &def;
    }
    return nullptr;
}

// An unknown metric, or an alias sent with another metric's name, returns before variable and
// element are set, so there is no metric to answer on. A bad value is refused after they are set,
// so that its refusal can be told on the metric itself.
DeviceWrite EdgeSession::WriteOf(const Metric &m) const
{
    DeviceWrite w;
    w.metric = m.alias ? QStringLiteral("alias %1").arg(*m.alias) : m.name;
    const MetricDef *def = Find(m);
    if (!def) {
        w.refusal = QStringLiteral("%1: no such metric").arg(w.metric);
        return w;
    }
    w.metric = def->name;
    if (!m.name.isEmpty() && m.name != def->name) {
        w.refusal =
            QStringLiteral("%1: alias %2 names %3").arg(m.name).arg(def->alias).arg(def->name);
        return w;
    }
    w.variable = def->variable;
    w.element = def->element;
    // The range is that of the metric's own type: 40000 is refused for an Int16 and taken for an
    // Int32.
    if (m.isNull || !m.value.NumberAs(def->type, &w.value))
        w.refusal = QStringLiteral("%1: the value is no %2 within its range")
                        .arg(def->name)
                        .arg(def->type == DataType::Boolean ? QStringLiteral("Boolean")
                             : def->type == DataType::Int16 ? QStringLiteral("Int16")
                                                            : QStringLiteral("Int32"));
    return w;
}

// Gives one entry per metric in payload order, refused ones and repeats included. If the bytes do
// not decode, writes keeps what it held.
bool EdgeSession::DecodeDeviceCommand(const QByteArray &bytes, QVector<DeviceWrite> *writes,
                                      QString *error) const
{
    Payload p;
    if (!DecodePayload(bytes, &p, error))
        return false;
    writes->clear();
    for (const Metric &m : p.metrics)
        writes->append(WriteOf(m));
    return true;
}

}  // namespace sparkplug
}  // namespace fxhost

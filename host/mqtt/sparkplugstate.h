// SPDX-License-Identifier: MIT
// The edge node's side of a Sparkplug B session, as payloads: the births
// with every variable as metrics, data by exception under aliases, the
// deaths, the message counter seq and the birth-death counter bdSeq, and the
// commands a host sends. No MQTT here: the gateway publishes what it gets.
#ifndef FXHOST_SPARKPLUGSTATE_H
#define FXHOST_SPARKPLUGSTATE_H

#include "host/exchange/results.h"
#include "host/input/variables.h"
#include "host/mqtt/sparkplug.h"

#include <QStringList>
#include <QVector>

namespace fxhost {
namespace sparkplug {

// The metric property "Quality", as Ignition-based hosts read it (the
// Sparkplug documents define no quality): 192 good, 0 bad, 500 stale.
enum class Quality : qint32 { Good = 192, Bad = 0, Stale = 500 };

// A value that is not current is stale; one that was given up, never read
// or cannot be read is bad.
Quality QualityOf(VarState state);

// One metric per element: a variable of count 1 is its device text ("D100"),
// elements of a longer one are "TEXT[i]" ("D100:4[2]", "M0:16[15]"). Bits
// are Boolean, registers Int16 (signed, as fxhost shows them), 32-bit
// counters Int32.
struct MetricDef {
    QString name;
    DataType type = DataType::Unknown;
    quint64 alias = 0;
    int variable = 0;  // index in the variables
    int element = 0;
};

// What the gateway knows of a variable at one moment.
struct Sample {
    QVector<qint64> values;  // one per element as ElementValues gives; empty: no value
    Quality quality = Quality::Good;
    quint64 timestampMs = 0;  // the good read the values come from, ms since 1970 UTC
};

// A variable's sample, sent as it stands.
struct Change {
    int variable = 0;
    Sample sample;
};

// A write a DCMD asks for, one element; refusal says why it must not be made.
struct DeviceWrite {
    QString metric;  // the name, also when the command gave the alias
    int variable = -1;
    int element = 0;
    qint64 value = 0;
    QString refusal;  // empty: make the write
};

struct NodeCommand {
    bool rebirth = false;
    QStringList refusals;  // metrics not acted on, with why
};

extern const char kBdSeqName[];
extern const char kRebirthName[];

class EdgeSession {
public:
    explicit EdgeSession(const QVector<Variable> &variables);

    const QVector<MetricDef> &metrics() const { return metrics_; }
    int bdSeq() const { return bdSeq_; }

    // At each MQTT connection, before it: the NDEATH to leave as the Will,
    // carrying the bdSeq of the NBIRTH that follows. The first connection has
    // 0, each later one the next number, 255 followed by 0.
    QByteArray WillForConnect(quint64 nowMs);
    // The NDEATH of the connection in use, for a disconnect of our own.
    QByteArray NodeDeath(quint64 nowMs) const;
    // bdSeq and Node Control/Rebirth; seq starts again at 0. Also the answer
    // to a rebirth command, with the same bdSeq.
    QByteArray NodeBirth(quint64 nowMs);
    // Every metric with name, alias, datatype, value and its timestamp, one
    // sample per variable; what it sends becomes the base of the exceptions.
    QByteArray DeviceBirth(const QVector<Sample> &samples, quint64 nowMs);
    // The metrics whose value, quality or presence differs from what was last
    // sent, by alias; empty (and no seq taken) when nothing changed.
    QByteArray DeviceData(const QVector<Sample> &samples, quint64 nowMs);
    // Every element of the given variables as it stands: values kept while
    // the broker was away (historical, after a new birth, leaving the base
    // alone), or a write's read-back.
    QByteArray ChangesData(const QVector<Change> &changes, quint64 nowMs, bool historical);
    QByteArray DeviceDeath(quint64 nowMs);

    // An NCMD: Node Control/Rebirth, by name or alias, true asks for births.
    bool DecodeNodeCommand(const QByteArray &bytes, NodeCommand *command, QString *error) const;
    // A DCMD: writes of device metrics by name or alias, each with a value of
    // the metric's datatype within its range. False for bytes that are no
    // payload; refusals per metric otherwise.
    bool DecodeDeviceCommand(const QByteArray &bytes, QVector<DeviceWrite> *writes,
                             QString *error) const;

private:
    struct Sent {
        bool hasValue = false;
        qint64 value = 0;
        Quality quality = Quality::Good;
    };
    quint64 NextSeq();
    Metric MetricOf(int index, const Sample &sample, bool withName, bool *hasValue) const;
    Sent SentOf(int index, const Sample &sample) const;
    const MetricDef *Find(const Metric &m) const;
    DeviceWrite WriteOf(const Metric &m) const;

    QVector<MetricDef> metrics_;
    QVector<int> firstMetric_;  // per variable, its first element's metric
    QVector<Sent> sent_;  // per metric
    int bdSeq_ = -1;  // none before the first connection
    quint64 seq_ = 0;
};

}  // namespace sparkplug
}  // namespace fxhost

#endif

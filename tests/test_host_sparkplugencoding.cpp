// SPDX-License-Identifier: MIT
// The gateway's Sparkplug B side without a broker: the order a session's
// messages take as they go out (seq by the wire, history after a new
// birth, births and deaths of an earlier session dropped), the device's
// death and birth with the controller link, and a write's outcome as data
// of its metric.
#include "host/mqtt/sparkplugencoding.h"

#include <gtest/gtest.h>

using namespace fxhost;
using namespace fxhost::sparkplug;

namespace {

QVector<Variable> Plant()
{
    Variable v;
    QString error;
    EXPECT_TRUE(ParseDeviceText(QStringLiteral("D100"), &v.device, &error));
    v.number = 100;
    return {v};
}

LiveSnapshot SnapshotOf(qint16 d100, LinkState link = LinkState::Connected)
{
    LiveSnapshot s;
    s.values = {QByteArray(reinterpret_cast<const char *>(&d100), 2)};
    s.states = {VarState::Ok};
    s.readUs = {1000};
    s.link = link;
    s.nowUs = 2000;
    return s;
}

Payload Sent(SparkplugEncoding &e, MqttMessage m, bool *due = nullptr)
{
    const bool taken = e.AsSent(&m);
    if (due)
        *due = taken;
    Payload p;
    QString error;
    EXPECT_TRUE(DecodePayload(m.payload, &p, &error)) << error.toStdString();
    return p;
}

class SparkplugEncodingTest : public ::testing::Test {
protected:
    SparkplugEncodingTest() : e(Ids {"plant", "gw", "PLC"}, vars, [this] { return ++clockMs; }) { }
    const QVector<Variable> vars = Plant();
    const DriverApi api {};
    quint64 clockMs = 1767312000000ULL;
    SparkplugEncoding e;
};

TEST_F(SparkplugEncodingTest, SeqFollowsTheWireFromTheNodeBirthAndWrapsAfter255)
{
    e.WillForConnect();
    e.Report(SnapshotOf(0), 0);  // the device is born with the first snapshot
    const QVector<MqttMessage> births = e.OnConnect();
    ASSERT_EQ(births.size(), 2);
    EXPECT_EQ(births[0].topic, QByteArray("spBv1.0/plant/NBIRTH/gw"));
    EXPECT_EQ(births[1].topic, QByteArray("spBv1.0/plant/DBIRTH/gw/PLC"));
    EXPECT_EQ(Sent(e, births[0]).seq.value_or(99), 0u);
    EXPECT_EQ(Sent(e, births[1]).seq.value_or(99), 1u);
    quint64 expected = 1;
    for (int i = 1; i <= 300; ++i) {
        const QVector<MqttMessage> data = e.Report(SnapshotOf(qint16(i)), 0);
        ASSERT_EQ(data.size(), 1);
        ASSERT_EQ(data[0].topic, QByteArray("spBv1.0/plant/DDATA/gw/PLC"));
        expected = (expected + 1) % 256;
        ASSERT_EQ(Sent(e, data[0]).seq.value_or(999), expected) << i;
    }
    EXPECT_EQ(expected, 301u % 256);
    // Nothing changed: nothing to send, no seq taken.
    EXPECT_TRUE(e.Report(SnapshotOf(300), 0).isEmpty());
    // A rebirth starts again at 0, with the same bdSeq.
    MqttMessage ncmd {"spBv1.0/plant/NCMD/gw", QByteArray(), false};
    Payload rebirth;
    Metric m;
    m.name = QLatin1String(kRebirthName);
    m.datatype = DataType::Boolean;
    m.value = Value::OfNumber(DataType::Boolean, 1);
    rebirth.metrics << m;
    MqttWrites writes(
        api, vars, 0, false, [] { return qint64(0); }, [](const WriteResult &) {});
    e.Command(ncmd.topic, EncodePayload(rebirth), writes);
    const QVector<MqttMessage> again = e.Report(SnapshotOf(300), 0);
    ASSERT_EQ(again.size(), 2);
    const Payload nbirth = Sent(e, again[0]);
    EXPECT_EQ(nbirth.seq.value_or(99), 0u);
    EXPECT_EQ(nbirth.metrics.at(0).value.integer, 0u) << "the bdSeq of the connection";
    EXPECT_EQ(Sent(e, again[1]).seq.value_or(99), 1u);
}

TEST_F(SparkplugEncodingTest, WhatWasMadeBeforeANewBirthIsHistoryOrDropped)
{
    e.WillForConnect();
    e.Report(SnapshotOf(1), 0);
    for (const MqttMessage &m : e.OnConnect())
        Sent(e, m);
    // The broker is away: a change, the controller lost and back.
    const QVector<MqttMessage> change = e.Report(SnapshotOf(2), 0);
    const QVector<MqttMessage> death = e.Report(SnapshotOf(2, LinkState::Lost), 0);
    const QVector<MqttMessage> birth = e.Report(SnapshotOf(3), 0);
    ASSERT_EQ(change.size(), 1);
    ASSERT_EQ(death.size(), 1);
    EXPECT_EQ(death[0].topic, QByteArray("spBv1.0/plant/DDEATH/gw/PLC"));
    ASSERT_EQ(birth.size(), 1);
    EXPECT_EQ(birth[0].topic, QByteArray("spBv1.0/plant/DBIRTH/gw/PLC"));
    // Connected again: a new Will, new births, then what waited.
    const Payload will = Sent(e, e.WillForConnect());
    EXPECT_EQ(will.metrics.at(0).value.integer, 1u) << "bdSeq of the second connection";
    const QVector<MqttMessage> births = e.OnConnect();
    ASSERT_EQ(births.size(), 2);
    EXPECT_EQ(Sent(e, births[0]).metrics.at(0).value.integer, 1u);
    const Payload dbirth = Sent(e, births[1]);
    EXPECT_EQ(dbirth.metrics.at(0).value.integer, 3u);
    bool due = false;
    const Payload history = Sent(e, change[0], &due);
    EXPECT_TRUE(due);
    ASSERT_EQ(history.metrics.size(), 1);
    EXPECT_TRUE(history.metrics.at(0).isHistorical);
    EXPECT_EQ(history.metrics.at(0).value.integer, 2u);
    EXPECT_EQ(history.seq.value_or(99), 2u);
    Sent(e, death[0], &due);
    EXPECT_FALSE(due) << "a death of the session before";
    Sent(e, birth[0], &due);
    EXPECT_FALSE(due) << "a birth of the session before";
    // Live again: data of now is not history.
    const QVector<MqttMessage> live = e.Report(SnapshotOf(4), 0);
    ASSERT_EQ(live.size(), 1);
    const Payload now = Sent(e, live[0]);
    EXPECT_FALSE(now.metrics.at(0).isHistorical);
    EXPECT_EQ(now.seq.value_or(99), 3u);
}

TEST_F(SparkplugEncodingTest, AWriteIsAnsweredAsDataOfItsMetricWithItsOutcome)
{
    e.WillForConnect();
    e.Report(SnapshotOf(7), 0);
    QVector<WriteResult> answers;
    MqttWrites writes(
        api, vars, 0, false, [] { return qint64(0); }, [&](const WriteResult &r) { answers << r; });
    Payload dcmd;
    Metric m;
    m.name = QStringLiteral("D100");
    m.datatype = DataType::Int16;
    m.value = Value::OfNumber(DataType::Int16, 42);
    dcmd.metrics << m;
    Metric unknown = m;
    unknown.name = QStringLiteral("D999");
    dcmd.metrics << unknown;
    const QStringList news = e.Command("spBv1.0/plant/DCMD/gw/PLC", EncodePayload(dcmd), writes);
    ASSERT_EQ(news.size(), 1);
    EXPECT_TRUE(news[0].contains(QLatin1String("D999"))) << qPrintable(news[0]);
    // Writes are off here: refused at once, answered on the metric with the
    // value as last read.
    ASSERT_EQ(answers.size(), 1);
    const MqttMessage answer = e.Result(answers[0]);
    EXPECT_EQ(answer.topic, QByteArray("spBv1.0/plant/DDATA/gw/PLC"));
    const Payload p = Sent(e, answer);
    ASSERT_EQ(p.metrics.size(), 1);
    EXPECT_EQ(p.metrics[0].alias.value_or(0), 2u);
    qint64 value = 0;
    ASSERT_TRUE(p.metrics[0].value.NumberAs(DataType::Int16, &value));
    EXPECT_EQ(value, 7);
    ASSERT_EQ(p.metrics[0].properties.size(), 2);
    EXPECT_EQ(p.metrics[0].properties[0].key, QLatin1String(kWriteOutcomeKey));
    EXPECT_EQ(p.metrics[0].properties[0].value.bytes, QByteArray("refused"));
    EXPECT_TRUE(p.metrics[0].properties[1].value.bytes.contains("--mqtt-writes"));
    // Once answered, the id is no longer this encoding's.
    EXPECT_TRUE(e.Result(answers[0]).topic.isEmpty());
    EXPECT_EQ(e.Counts().deviceCommands, 1);
    EXPECT_EQ(e.Counts().refused, 1);
}

}  // namespace

// SPDX-License-Identifier: MIT
// Sparkplug B payloads: exact bytes worked out by hand from the protocol-
// buffers wire rules, round trips, the edge node's session (births, data by
// exception, seq and bdSeq, deaths, commands), topics, input that must be
// refused, and in one build the payloads read back by Eclipse Tahu's decoder.
#include "host/mqtt/sparkplug.h"
#include "host/mqtt/sparkplugstate.h"
#include "host/mqtt/sparkplugtopic.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace fxhost::sparkplug;
using fxhost::Shape;
using fxhost::Variable;

// The tests climb from bytes to session. Payloads are encoded and decoded against hand-written
// hex, then an EdgeSession over the three variables of Plant() makes births, data and deaths,
// which are decoded again and compared field by field. A session carries state from call to call:
// the connection count, the message number and the base of last sent values, so the order
// WillForConnect, NodeBirth, DeviceBirth, DeviceData matters in each test. Commands go the other
// way, from encoded metrics to writes or refusals. The last tests hand the same payloads to Tahu's
// library under Node.js through files.
QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Fills in the device part alone, which is what the tests here need of a variable; the other
// members keep their defaults. `count` is the number of elements, so a run of 3 bits becomes three
// metrics later on.
Variable VariableOf(const char *text, const char *area, const char *address, int count, Shape shape)
{
    Variable v;
    v.device.text = QLatin1String(text);
    v.device.area = QLatin1String(area);
    v.device.address = QLatin1String(address);
    v.device.count = count;
    v.device.shape = shape;
    return v;
}

// D100, M0:3 and 32CV200: a register, a bit run and a 32-bit counter.
QVector<Variable> Plant()
{
    // The order counts: samples, changes and expected writes refer to a variable by its index
    // here, 0 to 2. Together they make five metrics with the aliases 2 to 6, alias 1 being the
    // node's rebirth control.
    return {VariableOf("D100", "D", "100", 1, Shape::Word),
            VariableOf("M0:3", "M", "0", 3, Shape::Bit),
            VariableOf("32CV200", "32CV", "200", 1, Shape::Dword)};
}

// One sample for each variable of Plant(), in its order, all sharing a quality and a time. `m0`
// needs a value for each of the three bits.
QVector<Sample> Samples(qint64 d100, QVector<qint64> m0, qint64 cv200, quint64 ts,
                        Quality quality = Quality::Good)
{
    return {Sample {{d100}, quality, ts}, Sample {m0, quality, ts}, Sample {{cv200}, quality, ts}};
}

// Fails the test on a refusal but still returns, since a function with a result cannot use ASSERT.
// The callers therefore check the number of metrics with ASSERT before they index into them.
Payload Decoded(const QByteArray &bytes)
{
    Payload p;
    QString error;
    EXPECT_TRUE(DecodePayload(bytes, &p, &error)) << error.toStdString();
    return p;
}

// Empty both when there is no Quality property and when its value does not read as an Int32, so a
// wrongly typed quality counts as missing and fails the callers that expect a number.
std::optional<qint32> QualityIn(const Metric &m)
{
    for (const Property &p : m.properties) {
        qint64 n = 0;
        if (p.key == QLatin1String("Quality") && p.value.NumberAs(DataType::Int32, &n))
            return qint32(n);
    }
    return std::nullopt;
}

// A payload of a register D0 = -1 (Int16, sign-extended to 32 bits on the
// wire), seq 5:
//   08 E8 07                  timestamp 1000
//   12 11                     metric, 17 bytes:
//     0A 02 44 30               name "D0"
//     10 02                     alias 2
//     18 E8 07                  timestamp 1000
//     20 02                     datatype Int16
//     50 FF FF FF FF 0F         int_value (field 10) 0xFFFFFFFF
//   18 05                     seq 5
const char kRegisterBytes[] = "08E807 1211 0A024430 1002 18E807 2002 50FFFFFFFF0F 1805";

// A bit never read: alias 3, Boolean, is_null, Quality 500:
//   12 18                     metric, 24 bytes:
//     10 03  20 0B  38 01       alias 3, datatype Boolean, is_null
//     4A 10                     properties, 16 bytes:
//       0A 07 "Quality"           key
//       12 05 08 03 18 F4 03      value: type Int32, int_value 500
const char kStaleNullBytes[] = "1218 1003 200B 3801 4A10 0A075175616C697479 1205 0803 18F403";

TEST(SparkplugPayload, EncodesTheBytesWorkedOutByHand)
{
    Payload reg;
    reg.timestamp = 1000;
    reg.seq = 5;
    Metric d0;
    d0.name = QStringLiteral("D0");
    d0.alias = 2;
    d0.timestamp = 1000;
    d0.datatype = DataType::Int16;
    // The 32 one-bits go out seven at a time: four bytes FF carry 28 of them and the last byte 0F
    // the other four, hence five bytes for a small negative number.
    d0.value = Value::OfNumber(DataType::Int16, -1);
    reg.metrics.append(d0);
    // Both sides are turned into hex text so that a mismatch prints as readable digits.
    EXPECT_EQ(EncodePayload(reg).toHex().toStdString(), Hex(kRegisterBytes).toHex().toStdString());

    Payload stale;
    Metric bit;
    bit.alias = 3;
    bit.datatype = DataType::Boolean;
    bit.isNull = true;
    bit.value = Value::OfNumber(DataType::Boolean, 1);  // not sent: the metric is null
    Property q;
    q.key = QStringLiteral("Quality");
    q.type = DataType::Int32;
    // 500 becomes F4 03 on the wire: the low seven bits are 116 (74, with the continuation bit
    // F4), and 3 times 128 makes up the other 384.
    q.value = Value::OfNumber(DataType::Int32, 500);
    bit.properties.append(q);
    stale.metrics.append(bit);
    // Neither timestamp nor seq was set on this payload, so nothing is written for them and the
    // bytes begin straight with the metric.
    EXPECT_EQ(EncodePayload(stale).toHex().toStdString(),
              Hex(kStaleNullBytes).toHex().toStdString());
}

TEST(SparkplugPayload, DecodesTheBytesWorkedOutByHand)
{
    // The same bytes are read in the other direction. Both directions are held against the
    // hand-made hex, so an error made alike in encoder and decoder cannot cancel itself out here.
    const Payload reg = Decoded(Hex(kRegisterBytes));
    EXPECT_EQ(reg.timestamp, std::optional<quint64>(1000));
    EXPECT_EQ(reg.seq, std::optional<quint64>(5));
    ASSERT_EQ(reg.metrics.size(), 1);
    const Metric &d0 = reg.metrics.at(0);
    EXPECT_EQ(d0.name, QStringLiteral("D0"));
    EXPECT_EQ(d0.alias, std::optional<quint64>(2));
    EXPECT_EQ(d0.datatype, std::optional<DataType>(DataType::Int16));
    qint64 n = 0;
    // The wire's 0xFFFFFFFF has to come back as -1 when asked for as Int16, not as 4294967295.
    ASSERT_TRUE(d0.value.NumberAs(DataType::Int16, &n));
    EXPECT_EQ(n, -1);

    const Payload stale = Decoded(Hex(kStaleNullBytes));
    ASSERT_EQ(stale.metrics.size(), 1);
    EXPECT_TRUE(stale.metrics.at(0).isNull);
    // The metric went out under its alias alone, and a name that is not on the wire reads as an
    // empty string.
    EXPECT_TRUE(stale.metrics.at(0).name.isEmpty());
    EXPECT_EQ(QualityIn(stale.metrics.at(0)), std::optional<qint32>(500));
}

TEST(SparkplugPayload, RoundTripsEveryMemberAndFlag)
{
    // The values are compared for equality afterwards, so they are ones that binary floating point
    // holds well: 1.5 is exact even as a Float, while -2.25e300 lies far beyond a Float's range
    // and would be lost if a Double were narrowed on the way.
    Value f, d, s, b;
    f.kind = Value::Kind::Float;
    f.real = 1.5;
    d.kind = Value::Kind::Double;
    d.real = -2.25e300;
    s = Value::OfString(QStringLiteral("Grüße"));
    b.kind = Value::Kind::Bytes;
    // The length has to be given, because the literal begins with a zero byte and would otherwise
    // count as an empty string.
    b.bytes = QByteArray("\x00\xff\x10", 3);
    // The numbers sit at or near the ends of their types, where a wrong width or sign shows: the
    // smallest Int32, the largest UInt32, a set bit 62, and -1 as Int64. The smallest Int32 is
    // written as a difference because 2147483648 itself does not fit an int.
    const struct {
        DataType type;
        Value value;
    } rows[] = {
        {DataType::Int32, Value::OfNumber(DataType::Int32, -2147483647 - 1)},
        {DataType::UInt32, Value::OfNumber(DataType::UInt32, 4294967295LL)},
        {DataType::Int64, Value::OfNumber(DataType::Int64, -1)},
        {DataType::UInt64, Value::OfNumber(DataType::UInt64, 1LL << 62)},
        {DataType::Boolean, Value::OfNumber(DataType::Boolean, 1)},
        {DataType::Float, f},
        {DataType::Double, d},
        {DataType::String, s},
        {DataType::Bytes, b},
    };
    Payload p;
    p.timestamp = 1735689600123ULL;
    p.seq = 255;
    p.uuid = QStringLiteral("u-1");
    p.body = QByteArray("body");
    quint64 alias = 7;
    for (const auto &row : rows) {
        Metric m;
        m.name = QStringLiteral("m%1").arg(alias);
        // The name is made before the alias moves on and the flags after it. The first row is
        // named m7 with alias 7, but its flags come from 8: historical, not transient. Over the
        // nine rows, 8 to 16, the two flags occur in all four combinations, 12 having both and 11
        // neither, so a mix-up of the two would show.
        m.alias = alias++;
        m.timestamp = 1735689600000ULL + alias;
        m.datatype = row.type;
        m.isHistorical = alias % 2 == 0;
        m.isTransient = alias % 3 == 0;
        m.value = row.value;
        Property q;
        q.key = QStringLiteral("Quality");
        q.type = DataType::Int32;
        q.value = Value::OfNumber(DataType::Int32, 192);
        m.properties.append(q);
        p.metrics.append(m);
    }
    const Payload back = Decoded(EncodePayload(p));
    EXPECT_EQ(back.timestamp, p.timestamp);
    EXPECT_EQ(back.seq, p.seq);
    EXPECT_EQ(back.uuid, p.uuid);
    EXPECT_EQ(back.body, p.body);
    // The loop below indexes both lists with one counter, so the sizes must agree before it
    // starts.
    ASSERT_EQ(back.metrics.size(), p.metrics.size());
    for (int i = 0; i < p.metrics.size(); ++i) {
        SCOPED_TRACE(i);
        const Metric &a = p.metrics.at(i), &z = back.metrics.at(i);
        EXPECT_EQ(z.name, a.name);
        EXPECT_EQ(z.alias, a.alias);
        EXPECT_EQ(z.timestamp, a.timestamp);
        EXPECT_EQ(z.datatype, a.datatype);
        EXPECT_EQ(z.isHistorical, a.isHistorical);
        EXPECT_EQ(z.isTransient, a.isTransient);
        EXPECT_TRUE(z.value == a.value);
        EXPECT_EQ(QualityIn(z), std::optional<qint32>(192));
    }
}

TEST(SparkplugPayload, ReadsNumbersOnlyWithinTheirType)
{
    Value wide;
    wide.kind = Value::Kind::Int;
    // Set by hand because OfNumber would extend the sign. Taken as it stands, 0xFFFB is 65531,
    // which is above the Int16 limit of 32767 and is refused rather than read as -5.
    wide.integer = 0xFFFB;  // -5 in 16 bits, but the wire carries 32
    // The range decides, not the width the number came in: 32767 in an Int32 is a good Int16,
    // 40000 is not, and 1LL << 31 is one more than an Int32 holds. Boolean stands apart from the
    // numbers in both directions, so a 1 of type Int32 is no Boolean and a Boolean no Int16.
    const struct {
        DataType type;
        Value value;
        bool ok;
        qint64 number;
    } rows[] = {
        {DataType::Int16, Value::OfNumber(DataType::Int16, -5), true, -5},
        {DataType::Int16, Value::OfNumber(DataType::Int32, 32767), true, 32767},
        {DataType::Int16, Value::OfNumber(DataType::Int32, 40000), false, 0},
        {DataType::Int16, wide, false, 0},
        {DataType::Int16, Value::OfNumber(DataType::Int64, -32768), true, -32768},
        {DataType::Int16, Value::OfNumber(DataType::Boolean, 1), false, 0},
        {DataType::Int32, Value::OfNumber(DataType::Int64, 1LL << 31), false, 0},
        {DataType::Boolean, Value::OfNumber(DataType::Boolean, 1), true, 1},
        {DataType::Boolean, Value::OfNumber(DataType::Int32, 1), false, 0},
        {DataType::UInt16, Value::OfNumber(DataType::Int32, -1), false, 0},
    };
    for (const auto &row : rows) {
        qint64 n = 0;
        EXPECT_EQ(row.value.NumberAs(row.type, &n), row.ok) << int(row.type) << " " << row.number;
        // For a refused row the number is left unchecked; the 0 in the table only fills its place.
        if (row.ok) {
            EXPECT_EQ(n, row.number);
        }
    }
}

TEST(SparkplugPayload, ALaterMemberOfTheValueReplacesAnEarlierOne)
{
    // A metric with string_value "A", then double_value 1.0: the double stands
    // alone, as it would after encoding again.
    const Payload p = Decoded(Hex("120C 7A0141 69000000000000F03F"));
    // The metric's twelve bytes are 7A 01 41, three bytes for the string, and 69 with an
    // eight-byte little-endian double, nine more. They are two fields of one metric, so the list
    // still holds a single entry.
    ASSERT_EQ(p.metrics.size(), 1);
    Value one;
    one.kind = Value::Kind::Double;
    one.real = 1.0;
    EXPECT_TRUE(p.metrics.at(0).value == one);
    // The earlier string must leave nothing behind in `bytes`; a leftover "A" would also make
    // values that are otherwise equal compare as different.
    EXPECT_TRUE(p.metrics.at(0).value.bytes.isEmpty());
}

TEST(SparkplugPayload, RefusesBytesThatAreNoPayload)
{
    // Each row breaks one rule. "1205 0A" promises five bytes and brings one; a varint has ten
    // bytes at most; the key-only row has a property set with one key and no value. The megabyte
    // of 08 would read as timestamp fields of value 8 over and over, so it is its size that is
    // refused, and 5000 empty metrics take just 10000 bytes, so there it is their number.
    const struct {
        const char *what;
        QByteArray bytes;
    } rows[] = {
        {"a length past the end", Hex("1205 0A")},
        {"a varint of eleven bytes", Hex("08 FFFFFFFFFFFFFFFFFFFF01")},
        {"a varint cut short", Hex("08 FF")},
        {"metrics as a varint", Hex("1001")},
        {"a name as a varint", Hex("1202 0801")},
        {"a timestamp as bytes", Hex("0A00")},
        {"an int value as fixed64", Hex("1209 510000000000000000")},
        {"a group", Hex("0B")},
        {"wire type 7", Hex("0F00")},
        {"field number 0", Hex("0000")},
        {"keys without values", Hex("1205 4A03 0A0151")},
        {"a property type as bytes", Hex("1209 4A07 0A0151 1202 0A00")},
        {"a megabyte", QByteArray(1 << 20, '\x08')},
        {"more metrics than taken", Hex("1200").repeated(5000)},
    };
    for (const auto &row : rows) {
        Payload p;
        // Set beforehand so that the last check of the loop can tell a payload that was cleared
        // from one the decoder never touched.
        p.seq = 9;
        QString error;
        EXPECT_FALSE(DecodePayload(row.bytes, &p, &error)) << row.what;
        EXPECT_FALSE(error.isEmpty()) << row.what;
        EXPECT_FALSE(p.seq.has_value()) << row.what << ": a refused payload leaves nothing";
    }
}

TEST(SparkplugPayload, RefusesEveryCutInsideAField)
{
    // Cut between fields, a payload is still a payload (with fewer fields);
    // cut inside one, it is refused.
    const QByteArray whole = Hex(kRegisterBytes);
    // The ends of the three top-level fields: the timestamp takes 3 bytes, the metric 2 + 17 up to
    // 22, seq 2 more up to 24. The cut at 0 belongs to them, since no bytes at all are an empty
    // payload.
    const QVector<int> boundaries = {0, 3, 22, 24};
    // The bound is inclusive, so that the whole message is tried as well as its 24 shorter cuts.
    for (int n = 0; n <= whole.size(); ++n) {
        Payload p;
        QString error;
        // One comparison covers both outcomes: true is expected at a boundary, false at the other
        // lengths, including those inside the nested metric.
        EXPECT_EQ(DecodePayload(whole.left(n), &p, &error), boundaries.contains(n)) << n;
    }
}

TEST(SparkplugPayload, SurvivesRandomBytes)
{
    // Whatever it accepts encodes again to what decodes the same.
    QRandomGenerator random(28);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        // Between 0 and 47 bytes, short enough for some of the random strings to form complete
        // fields.
        QByteArray bytes(int(random.bounded(48)), '\0');
        for (char &c : bytes)
            c = char(random.bounded(256));
        Payload p;
        QString error;
        if (!DecodePayload(bytes, &p, &error))
            continue;
        ++accepted;
        // Decoded fails the test by itself if the encoder wrote something the decoder will not
        // take. The bytes are not compared, as an unknown or repeated field need not come out the
        // way it went in.
        const Payload again = Decoded(EncodePayload(p));
        EXPECT_EQ(again.metrics.size(), p.metrics.size());
        EXPECT_EQ(again.seq, p.seq);
        EXPECT_EQ(again.timestamp, p.timestamp);
    }
    // Without this the test would also pass with a decoder that refuses everything, because the
    // checks in the loop would then never run.
    EXPECT_GT(accepted, 0);
}

TEST(SparkplugTopic, BuildsTopicsFromTheIds)
{
    Ids ids;
    QString error;
    ASSERT_TRUE(ParseIds(QStringLiteral("plant/line3"), &ids, &error));
    // Two ids are enough; the device then gets the name PLC.
    EXPECT_EQ(ids.device, QStringLiteral("PLC"));
    EXPECT_EQ(TopicOf(ids, MessageType::NBirth), QStringLiteral("spBv1.0/plant/NBIRTH/line3"));
    EXPECT_EQ(TopicOf(ids, MessageType::NDeath), QStringLiteral("spBv1.0/plant/NDEATH/line3"));
    EXPECT_EQ(TopicOf(ids, MessageType::NCmd), QStringLiteral("spBv1.0/plant/NCMD/line3"));
    EXPECT_EQ(TopicOf(ids, MessageType::DBirth), QStringLiteral("spBv1.0/plant/DBIRTH/line3/PLC"));
    EXPECT_EQ(TopicOf(ids, MessageType::DDeath), QStringLiteral("spBv1.0/plant/DDEATH/line3/PLC"));
    EXPECT_EQ(TopicOf(ids, MessageType::DData), QStringLiteral("spBv1.0/plant/DDATA/line3/PLC"));
    EXPECT_EQ(TopicOf(ids, MessageType::DCmd), QStringLiteral("spBv1.0/plant/DCMD/line3/PLC"));
    // Parsed into the same Ids, so the third id has to replace the PLC that the first call left
    // there.
    ASSERT_TRUE(ParseIds(QStringLiteral("plant/line3/FX3U-1"), &ids, &error));
    // A node's topic ends with the edge node even when a device was named; the device adds a fifth
    // level to the D messages alone.
    EXPECT_EQ(TopicOf(ids, MessageType::NData), QStringLiteral("spBv1.0/plant/NDATA/line3"));
    EXPECT_EQ(TopicOf(ids, MessageType::DData), QStringLiteral("spBv1.0/plant/DDATA/line3/FX3U-1"));
}

TEST(SparkplugTopic, RefusesIdsThatAreNoTopicLevel)
{
    // Two or three levels are wanted, none of them empty: one or four are refused, and so is a
    // slash with nothing before or after it. "+" and "#" are MQTT's wildcards and may not stand in
    // a topic that is published to.
    for (const char *text : {"plant", "plant/", "/line3", "plant/line3/", "a/b/c/d", "pl+nt/line3",
                             "plant/line#", "plant/line3/+", ""}) {
        Ids ids;
        // A refusal must leave the caller's ids as they were, and this mark shows whether the
        // parser wrote to them before it had seen the whole text.
        ids.group = QStringLiteral("kept");
        QString error;
        EXPECT_FALSE(ParseIds(QLatin1String(text), &ids, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
        EXPECT_EQ(ids.group, QStringLiteral("kept")) << text;
    }
}

TEST(SparkplugSession, NamesATypedMetricPerElement)
{
    const EdgeSession session(Plant());
    // A variable of one element goes by its own text, a run adds the index in brackets. Aliases
    // run on across variables: D100 has 2, the three bits 3 to 5, the counter 6. `variable` and
    // `element` lead back from a metric to the value in its sample. The 32-bit counter is signed,
    // as the register is.
    const struct {
        const char *name;
        DataType type;
        quint64 alias;
        int variable;
        int element;
    } expected[] = {
        {"D100", DataType::Int16, 2, 0, 0},      {"M0:3[0]", DataType::Boolean, 3, 1, 0},
        {"M0:3[1]", DataType::Boolean, 4, 1, 1}, {"M0:3[2]", DataType::Boolean, 5, 1, 2},
        {"32CV200", DataType::Int32, 6, 2, 0},
    };
    // The loop runs over the session's metrics and indexes the table with the same counter, so a
    // difference in size must stop the test here.
    ASSERT_EQ(session.metrics().size(), int(std::size(expected)));
    for (int i = 0; i < session.metrics().size(); ++i) {
        const MetricDef &m = session.metrics().at(i);
        EXPECT_EQ(m.name, QLatin1String(expected[i].name));
        EXPECT_EQ(m.type, expected[i].type);
        EXPECT_EQ(m.alias, expected[i].alias);
        EXPECT_EQ(m.variable, expected[i].variable);
        EXPECT_EQ(m.element, expected[i].element);
    }
}

TEST(SparkplugSession, CountsBdSeqPerConnectionAndCarriesItInBirthAndWill)
{
    EdgeSession session(Plant());
    // 258 connections pass the wrap and go on a little: number 255 carries 255, 256 carries 0 and
    // 257 carries 1.
    for (int connection = 0; connection < 258; ++connection) {
        // This call moves bdSeq on, and the birth that follows repeats it. A host pairs a death
        // with its birth by that number, so the Will has to be made first, once for each
        // connection.
        const QByteArray willBytes = session.WillForConnect(100);
        const Payload will = Decoded(willBytes);
        const Payload birth = Decoded(session.NodeBirth(100));
        const qint64 expected = connection % 256;
        qint64 inWill = -1, inBirth = -1;
        ASSERT_EQ(will.metrics.size(), 1);
        EXPECT_EQ(will.metrics.at(0).name, QLatin1String(kBdSeqName));
        EXPECT_EQ(will.metrics.at(0).datatype, std::optional<DataType>(DataType::Int64));
        EXPECT_TRUE(will.metrics.at(0).value.NumberAs(DataType::Int64, &inWill));
        // The broker sends the Will at a moment nobody can foresee, so it has no place in the
        // count of messages and carries no seq.
        EXPECT_FALSE(will.seq.has_value());
        // bdSeq and the rebirth control, in that order.
        ASSERT_EQ(birth.metrics.size(), 2);
        EXPECT_EQ(birth.metrics.at(0).name, QLatin1String(kBdSeqName));
        EXPECT_TRUE(birth.metrics.at(0).value.NumberAs(DataType::Int64, &inBirth));
        EXPECT_EQ(inWill, expected);
        EXPECT_EQ(inBirth, expected);
        // The birth starts at 0 on each connection, whatever number bdSeq has reached.
        EXPECT_EQ(birth.seq, std::optional<quint64>(0));
        // A disconnect of our own says what the Will would have said.
        EXPECT_EQ(session.NodeDeath(100), willBytes);
    }
}

TEST(SparkplugSession, NumbersMessagesFromBirthAndWrapsAt256)
{
    EdgeSession session(Plant());
    // The connection comes first here too, though its number plays no part in this test: the Will
    // takes no seq, and the node's birth below gets 0.
    session.WillForConnect(1);
    EXPECT_EQ(Decoded(session.NodeBirth(1)).seq, std::optional<quint64>(0));
    EXPECT_EQ(Decoded(session.DeviceBirth(Samples(0, {0, 0, 0}, 0, 1), 1)).seq,
              std::optional<quint64>(1));
    quint64 last = 1;
    for (int i = 0; i < 300; ++i) {
        // D100 takes the values 1 to 300, so each round has a change to send; an unchanged value
        // would give an empty array and no number. The first data message gets 2, after the
        // births' 0 and 1.
        const Payload data = Decoded(session.DeviceData(Samples(i + 1, {0, 0, 0}, 0, 2 + i), 2));
        ASSERT_TRUE(data.seq.has_value());
        EXPECT_EQ(*data.seq, (last + 1) % 256) << i;
        last = *data.seq;
    }
    // A death counts like other messages. The last data message had 301 % 256 = 45, so this one
    // gets 46.
    EXPECT_EQ(Decoded(session.DeviceDeath(3)).seq, std::optional<quint64>((last + 1) % 256));
    // A rebirth starts the count again.
    EXPECT_EQ(Decoded(session.NodeBirth(4)).seq, std::optional<quint64>(0));
}

TEST(SparkplugSession, BirthCarriesEveryMetricWithNameAliasTypeValueAndTime)
{
    EdgeSession session(Plant());
    session.WillForConnect(5);
    session.NodeBirth(5);
    QVector<Sample> samples = Samples(-1234, {1, 0, 1}, 70000, 1700);
    // An empty list of values with quality Bad is how a sample says that nothing was ever read. It
    // keeps a time of its own, 1600, apart from the 1700 of the others.
    samples[2] = Sample {{}, Quality::Bad, 1600};  // the counter was never read
    const Payload birth = Decoded(session.DeviceBirth(samples, 1800));
    // The payload bears the time of sending, 1800, while each metric keeps the time of its sample.
    EXPECT_EQ(birth.timestamp, std::optional<quint64>(1800));
    ASSERT_EQ(birth.metrics.size(), session.metrics().size());
    // The first four metrics, D100 and the three bits; the counter comes after the loop because it
    // has no value to compare.
    const qint64 values[] = {-1234, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        const Metric &m = birth.metrics.at(i);
        const MetricDef &def = session.metrics().at(i);
        EXPECT_EQ(m.name, def.name);
        EXPECT_EQ(m.alias, std::optional<quint64>(def.alias));
        EXPECT_EQ(m.datatype, std::optional<DataType>(def.type));
        EXPECT_EQ(m.timestamp, std::optional<quint64>(1700));
        qint64 n = 0;
        EXPECT_TRUE(m.value.NumberAs(def.type, &n));
        EXPECT_EQ(n, values[i]) << i;
        EXPECT_FALSE(QualityIn(m).has_value()) << "a good value carries no quality";
    }
    // A birth has to announce each metric the session will ever send, so one without a value is
    // still there: null, but with its type, and with quality 0 for Bad. Its name and alias would
    // otherwise be unknown when the first value arrives.
    const Metric &counter = birth.metrics.at(4);
    EXPECT_TRUE(counter.isNull);
    EXPECT_EQ(counter.value.kind, Value::Kind::None);
    EXPECT_EQ(counter.datatype, std::optional<DataType>(DataType::Int32));
    EXPECT_EQ(QualityIn(counter), std::optional<qint32>(0));
}

TEST(SparkplugSession, SendsOnlyWhatChangedByAliasWithItsQuality)
{
    EdgeSession session(Plant());
    session.WillForConnect(0);
    session.NodeBirth(0);
    // The birth sets the base against which the DeviceData calls below are compared.
    session.DeviceBirth(Samples(10, {0, 0, 0}, 5, 100), 100);
    // The samples are 100 later than the birth's but equal in value and quality, so time alone
    // makes no change. The empty array tells the caller to publish nothing.
    EXPECT_TRUE(session.DeviceData(Samples(10, {0, 0, 0}, 5, 200), 200).isEmpty())
        << "nothing changed, nothing sent";

    const Payload one = Decoded(session.DeviceData(Samples(10, {0, 1, 0}, 5, 300), 300));
    // Bits are compared one by one: of the run only M0:3[1] moved, so alias 4 goes out and its
    // neighbours 3 and 5 stay at home.
    ASSERT_EQ(one.metrics.size(), 1);
    EXPECT_TRUE(one.metrics.at(0).name.isEmpty());
    EXPECT_EQ(one.metrics.at(0).alias, std::optional<quint64>(4));
    EXPECT_EQ(one.metrics.at(0).timestamp, std::optional<quint64>(300));
    EXPECT_EQ(one.metrics.at(0).value.kind, Value::Kind::Boolean);
    EXPECT_EQ(one.metrics.at(0).value.integer, 1u);

    // The link went: the same values, stale. Every metric says so once.
    const Payload stale = Decoded(
        session.DeviceData(Samples(10, {0, 1, 0}, 5, 300, Quality::Stale), 400));
    ASSERT_EQ(stale.metrics.size(), session.metrics().size());
    for (const Metric &m : stale.metrics) {
        EXPECT_EQ(QualityIn(m), std::optional<qint32>(500));
        EXPECT_FALSE(m.isNull) << "a stale value is still shown";
    }
    // The quality is part of the base as well, so a second stale sample with the same values
    // brings nothing new.
    EXPECT_TRUE(session.DeviceData(Samples(10, {0, 1, 0}, 5, 300, Quality::Stale), 450).isEmpty());

    // Back: good again, said explicitly, along with the one value that moved.
    const Payload back = Decoded(session.DeviceData(Samples(11, {0, 1, 0}, 5, 500), 500));
    // All five are sent though D100 alone has a new value, because for the others the quality went
    // from stale to good. A good value usually carries no quality, but here 192 must be written
    // out, or the host would go on showing the 500 it was last told.
    ASSERT_EQ(back.metrics.size(), session.metrics().size());
    for (const Metric &m : back.metrics)
        EXPECT_EQ(QualityIn(m), std::optional<qint32>(192));
    qint64 d100 = 0;
    // Metrics keep the order of the session's list, so the first is D100, which moved from 10 to
    // 11.
    EXPECT_TRUE(back.metrics.at(0).value.NumberAs(DataType::Int16, &d100));
    EXPECT_EQ(d100, 11);
}

TEST(SparkplugSession, HistoricalValuesLeaveTheBaseAlone)
{
    EdgeSession session(Plant());
    session.WillForConnect(0);
    session.NodeBirth(0);
    session.DeviceBirth(Samples(1, {0, 0, 0}, 1, 100), 100);
    // A change names its variable by index and brings a whole sample, so the run of bits opens
    // into three metrics and the register adds a fourth.
    const QVector<Change> kept = {{1, Sample {{1, 1, 0}, Quality::Good, 50}},
                                  {0, Sample {{-7}, Quality::Good, 60}}};
    const Payload history = Decoded(session.ChangesData(kept, 120, true));
    ASSERT_EQ(history.metrics.size(), 4);
    // The order is that of the changes, not of the aliases: M0:3 was given first, hence 3, 4, 5
    // before 2. Each metric keeps the time of its own sample, 50 or 60, not the 120 of the
    // message.
    const quint64 aliases[] = {3, 4, 5, 2};
    const quint64 times[] = {50, 50, 50, 60};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(history.metrics.at(i).isHistorical);
        EXPECT_EQ(history.metrics.at(i).alias, std::optional<quint64>(aliases[i]));
        EXPECT_EQ(history.metrics.at(i).timestamp, std::optional<quint64>(times[i]));
    }
    // The history held M0:3 = 1, 1, 0 and D100 = -7. Had these entered the base, the birth's old
    // values would now look like changes and be sent again.
    EXPECT_TRUE(session.DeviceData(Samples(1, {0, 0, 0}, 1, 100), 130).isEmpty())
        << "what the birth sent is still what the host holds as live";
    // A read-back is live: it becomes the base.
    const Payload readBack = Decoded(
        session.ChangesData({{2, Sample {{99}, Quality::Good, 140}}}, 140, false));
    ASSERT_EQ(readBack.metrics.size(), 1);
    EXPECT_FALSE(readBack.metrics.at(0).isHistorical);
    // The birth had given the counter as 1. With 99 taken over from the read-back, the next poll
    // that finds 99 is no change, and the write is not reported twice.
    EXPECT_TRUE(session.DeviceData(Samples(1, {0, 0, 0}, 99, 140), 150).isEmpty());
}

TEST(SparkplugSession, DeviceDeathCarriesNoMetrics)
{
    EdgeSession session(Plant());
    session.WillForConnect(0);
    session.NodeBirth(0);
    const Payload death = Decoded(session.DeviceDeath(900));
    EXPECT_EQ(death.timestamp, std::optional<quint64>(900));
    // The node's birth took 0, and no device birth came between, so the death is message 1.
    EXPECT_EQ(death.seq, std::optional<quint64>(1));
    EXPECT_TRUE(death.metrics.isEmpty());
}

// A command as a host would send it: a timestamp and metrics, with seq left out.
Payload Command(QVector<Metric> metrics)
{
    Payload p;
    p.timestamp = 1;
    p.metrics = metrics;
    return p;
}

// An empty name leaves the alias as the sole means of finding the metric; without an alias the
// name has to do.
Metric Named(const char *name, Value value, std::optional<quint64> alias = std::nullopt)
{
    Metric m;
    m.name = QLatin1String(name);
    m.alias = alias;
    m.value = value;
    return m;
}

TEST(SparkplugSession, TakesRebirthByNameOrAlias)
{
    const EdgeSession session(Plant());
    const Value yes = Value::OfNumber(DataType::Boolean, 1);
    // The value decides as well as the name. True asks for a rebirth, false asks for nothing and
    // is no fault either, and a 1 of type Int32 is refused. An unknown control such as Reboot is
    // refused on its own, and the rebirth beside it is still taken.
    const struct {
        QVector<Metric> metrics;
        bool rebirth;
        int refusals;
    } rows[] = {
        {{Named(kRebirthName, yes)}, true, 0},
        {{Named("", yes, 1)}, true, 0},
        {{Named(kRebirthName, Value::OfNumber(DataType::Boolean, 0))}, false, 0},
        {{Named(kRebirthName, Value::OfNumber(DataType::Int32, 1))}, false, 1},
        {{Named("Node Control/Reboot", yes), Named(kRebirthName, yes)}, true, 1},
    };
    for (const auto &row : rows) {
        NodeCommand command;
        QString error;
        ASSERT_TRUE(
            session.DecodeNodeCommand(EncodePayload(Command(row.metrics)), &command, &error));
        EXPECT_EQ(command.rebirth, row.rebirth);
        EXPECT_EQ(command.refusals.size(), row.refusals)
            << command.refusals.join(';').toStdString();
    }
    NodeCommand command;
    QString error;
    // Bytes that are no payload make the call itself fail; a refusal, by contrast, concerns one
    // metric in a payload that could be read.
    EXPECT_FALSE(session.DecodeNodeCommand(Hex("1205 0A"), &command, &error));
}

TEST(SparkplugSession, TakesDeviceWritesByNameOrAliasWithinTheirType)
{
    const EdgeSession session(Plant());
    Value minusFive16;  // -5 in 16 bits only: read as 65531, out of range
    minusFive16.kind = Value::Kind::Int;
    minusFive16.integer = 0xFFFB;
    // A name finds its metric, and so does an alias without a name: 2 is D100, 6 the counter.
    // Where both are given and disagree, as D100 with alias 6, the write is refused and reported
    // under the alias's name. An alias nobody has is reported as "alias 99". The value must fit
    // the metric's type, so 40000 is too much for D100, a number is no bit, and a missing value is
    // refused too.
    const struct {
        Metric metric;
        const char *name;
        int variable;
        int element;
        qint64 value;
        bool refused;
    } rows[] = {
        {Named("D100", Value::OfNumber(DataType::Int16, -5)), "D100", 0, 0, -5, false},
        {Named("", Value::OfNumber(DataType::Int16, 32767), 2), "D100", 0, 0, 32767, false},
        {Named("D100", Value::OfNumber(DataType::Int32, 40000)), "D100", 0, 0, 0, true},
        {Named("D100", minusFive16), "D100", 0, 0, 0, true},
        {Named("M0:3[2]", Value::OfNumber(DataType::Boolean, 1)), "M0:3[2]", 1, 2, 1, false},
        {Named("M0:3[2]", Value::OfNumber(DataType::Int16, 1)), "M0:3[2]", 1, 2, 0, true},
        {Named("", Value::OfNumber(DataType::Int64, -100000), 6), "32CV200", 2, 0, -100000, false},
        {Named("D101", Value::OfNumber(DataType::Int16, 1)), "D101", -1, 0, 0, true},
        {Named("", Value::OfNumber(DataType::Int16, 1), 99), "alias 99", -1, 0, 0, true},
        {Named("D100", Value::OfNumber(DataType::Int16, 1), 6), "32CV200", -1, 0, 0, true},
        {Named("D100", Value()), "D100", 0, 0, 0, true},
        {Named(kRebirthName, Value::OfNumber(DataType::Boolean, 1)), kRebirthName, -1, 0, 0, true},
    };
    QVector<Metric> metrics;
    // All rows travel in one command, so the test also shows that a refused metric does not keep
    // its neighbours from being taken.
    for (const auto &row : rows)
        metrics.append(row.metric);
    QVector<DeviceWrite> writes;
    QString error;
    ASSERT_TRUE(session.DecodeDeviceCommand(EncodePayload(Command(metrics)), &writes, &error));
    // There is an entry for each metric, refused ones included, in the order sent; the loop relies
    // on this to match writes with rows.
    ASSERT_EQ(writes.size(), int(std::size(rows)));
    for (int i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        const DeviceWrite &w = writes.at(i);
        EXPECT_EQ(w.metric, QLatin1String(rows[i].name));
        EXPECT_EQ(!w.refusal.isEmpty(), rows[i].refused) << w.refusal.toStdString();
        // Where a write was refused, its variable, element and value are left unchecked, for a
        // refusal leaves nothing to write.
        if (rows[i].refused)
            continue;
        EXPECT_EQ(w.variable, rows[i].variable);
        EXPECT_EQ(w.element, rows[i].element);
        EXPECT_EQ(w.value, rows[i].value);
    }
    // A command is held to the same limits as other payloads, so a megabyte fails as a whole and
    // gives an error instead of a list of refusals.
    EXPECT_FALSE(session.DecodeDeviceCommand(QByteArray(1 << 20, '\x12'), &writes, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Eclipse Tahu's JavaScript payload library, under Node.js: an independent
// reader and writer. Not on the real clock, but it needs what
// scripts/install-deps fetched, so it runs in one build.
class RealTimeSparkplugTahu : public ::testing::Test {
protected:
    // ASSERT in SetUp keeps the test body from running, so a missing library gives one clear
    // message instead of a string of failures from Node.
    void SetUp() override
    {
        const QString modules = QStringLiteral(FX_SPARKPLUG_NODE_DIR "/node_modules");
        ASSERT_TRUE(QFile::exists(modules + QStringLiteral("/sparkplug-payload/package.json")))
            << "Eclipse Tahu's sparkplug-payload is not in " << modules.toStdString()
            << ": scripts/install-deps (scripts/install-node-deps) installs it from npm";
        ASSERT_TRUE(dir_.isValid());
        env_ = QProcessEnvironment::systemEnvironment();
        // The scripts do not lie beside the installed modules; NODE_PATH tells Node where else to
        // look for them.
        env_.insert(QStringLiteral("NODE_PATH"), modules);
    }

    // The file is closed, and with that flushed, when `f` goes out of scope. Node reads it later
    // by the path returned, so the bytes must be on disk by then.
    QString Write(const char *name, const QByteArray &bytes)
    {
        const QString path = dir_.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Node's exit status 0 and its output; the test fails otherwise.
    QByteArray Node(const char *script, const QStringList &args)
    {
        QProcess node;
        node.setProcessEnvironment(env_);
        // The macro's path is treated as a directory and "../" steps back out of its last part, so
        // `script` is looked for next to whatever the macro names. The one macro serves both
        // scripts this way.
        node.start(QStringLiteral("node"),
                   QStringList {QDir(QStringLiteral(FX_SPARKPLUG_DECODE_JS))
                                    .absoluteFilePath(QStringLiteral("../") + script)}
                       + args);
        // Times are in milliseconds: ten seconds to start, a minute to finish. Output and exit
        // code are read after the wait, when both are complete.
        EXPECT_TRUE(node.waitForStarted(10000)) << "node did not start";
        EXPECT_TRUE(node.waitForFinished(60000));
        EXPECT_EQ(node.exitStatus(), QProcess::NormalExit);
        // Node writes its exceptions to standard error, so that text is shown beside a bad exit
        // code.
        EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
        return node.readAllStandardOutput();
    }

    // Gives one array entry for each file, in the order of the arguments, which lets the tests
    // pick payloads by index. Output that is no JSON fails the test and yields an empty array.
    QJsonArray Decode(const QStringList &files)
    {
        const QByteArray out = Node("decode.js", files);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
        return doc.array();
    }

    // Holds the files passed to and from Node, and removes them with the fixture after each test.
    QTemporaryDir dir_;
    QProcessEnvironment env_;
};

// Tahu gives 64-bit numbers as decimal strings (decode.js), the others as
// JSON numbers.
QString Text(const QJsonValue &v)
{
    // With 17 significant digits whole numbers such as -70000 come out plain, without an exponent,
    // and can be compared with QString::number of an integer.
    return v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 17);
}

TEST_F(RealTimeSparkplugTahu, ReadsWhatTheSessionPublishes)
{
    EdgeSession session(Plant());
    const quint64 t = 1767312000000ULL;  // 2026-01-02 00:00 UTC
    session.WillForConnect(t);
    session.WillForConnect(t);  // a second connection: bdSeq 1
    QVector<Sample> samples = Samples(-1234, {1, 0, 1}, -70000, t - 50);
    samples[1] = Sample {{}, Quality::Bad, t - 40};
    // A braced list is evaluated from left to right, and the session counts on that: the birth
    // takes seq 0, the device's birth 1, the data 2, the history 3 and the device's death 4. The
    // node's death comes first and takes no number.
    const QStringList files = {
        Write("ndeath", session.NodeDeath(t)),
        Write("nbirth", session.NodeBirth(t + 1)),
        Write("dbirth", session.DeviceBirth(samples, t + 2)),
        Write("ddata",
              session.DeviceData(Samples(-1234, {1, 0, 1}, -70000, t + 3, Quality::Stale), t + 4)),
        Write("history",
              session.ChangesData({{0, Sample {{32767}, Quality::Good, t - 9}}}, t + 5, true)),
        Write("ddeath", session.DeviceDeath(t + 6)),
    };
    const QJsonArray p = Decode(files);
    ASSERT_EQ(p.size(), files.size());

    const QJsonObject ndeath = p.at(0).toObject();
    EXPECT_FALSE(ndeath.contains(QStringLiteral("seq")));
    const QJsonObject bdSeq = ndeath[QStringLiteral("metrics")].toArray().at(0).toObject();
    EXPECT_EQ(bdSeq[QStringLiteral("name")].toString(), QStringLiteral("bdSeq"));
    EXPECT_EQ(bdSeq[QStringLiteral("type")].toString(), QStringLiteral("Int64"));
    // The second connection has bdSeq 1, which tells a number really sent from a 0 that a decoder
    // might fill in by default.
    EXPECT_EQ(Text(bdSeq[QStringLiteral("value")]), QStringLiteral("1"));

    const QJsonObject nbirth = p.at(1).toObject();
    EXPECT_EQ(Text(nbirth[QStringLiteral("seq")]), QStringLiteral("0"));
    EXPECT_EQ(Text(nbirth[QStringLiteral("timestamp")]), QString::number(t + 1));
    const QJsonArray nodeMetrics = nbirth[QStringLiteral("metrics")].toArray();
    ASSERT_EQ(nodeMetrics.size(), 2);
    EXPECT_EQ(Text(nodeMetrics.at(0)[QStringLiteral("value")]), QStringLiteral("1"));
    EXPECT_EQ(nodeMetrics.at(1)[QStringLiteral("name")].toString(), QLatin1String(kRebirthName));
    EXPECT_EQ(nodeMetrics.at(1)[QStringLiteral("type")].toString(), QStringLiteral("Boolean"));
    // The control is announced as false, since a true there would be the request itself.
    EXPECT_EQ(nodeMetrics.at(1)[QStringLiteral("value")], QJsonValue(false));
    EXPECT_EQ(Text(nodeMetrics.at(1)[QStringLiteral("alias")]), QStringLiteral("1"));

    const QJsonObject dbirth = p.at(2).toObject();
    EXPECT_EQ(Text(dbirth[QStringLiteral("seq")]), QStringLiteral("1"));
    const QJsonArray metrics = dbirth[QStringLiteral("metrics")].toArray();
    ASSERT_EQ(metrics.size(), session.metrics().size());
    // The bits were given no values, so all three are null with quality 0 and still typed as
    // Boolean. D100 and the counter are good and therefore carry no quality.
    const struct {
        const char *type;
        QJsonValue value;
        quint64 ts;
        int quality;  // -1: none sent
    } born[] = {
        {"Int16", -1234, t - 50, -1},
        {"Boolean", QJsonValue::Null, t - 40, 0},
        {"Boolean", QJsonValue::Null, t - 40, 0},
        {"Boolean", QJsonValue::Null, t - 40, 0},
        {"Int32", -70000, t - 50, -1},
    };
    for (int i = 0; i < metrics.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject m = metrics.at(i).toObject();
        EXPECT_EQ(m[QStringLiteral("name")].toString(), session.metrics().at(i).name);
        EXPECT_EQ(Text(m[QStringLiteral("alias")]), QString::number(session.metrics().at(i).alias));
        EXPECT_EQ(m[QStringLiteral("type")].toString(), QLatin1String(born[i].type));
        EXPECT_EQ(m[QStringLiteral("value")], born[i].value);
        EXPECT_EQ(Text(m[QStringLiteral("timestamp")]), QString::number(born[i].ts));
        // Indexing a value that is missing gives undefined and then an empty object, so the chain
        // is harmless for metrics without properties, and emptiness is the test for "none sent".
        const QJsonObject quality =
            m[QStringLiteral("properties")][QStringLiteral("Quality")].toObject();
        if (born[i].quality < 0) {
            EXPECT_TRUE(quality.isEmpty());
        } else {
            EXPECT_EQ(quality[QStringLiteral("type")].toString(), QStringLiteral("Int32"));
            EXPECT_EQ(quality[QStringLiteral("value")].toInt(-1), born[i].quality);
        }
    }

    const QJsonObject ddata = p.at(3).toObject();
    EXPECT_EQ(Text(ddata[QStringLiteral("seq")]), QStringLiteral("2"));
    const QJsonArray changed = ddata[QStringLiteral("metrics")].toArray();
    ASSERT_EQ(changed.size(), session.metrics().size()) << "every quality changed";
    // The second metric is M0:3[0]. It was null and bad in the birth and now has the value 1,
    // stale, so both its value and its quality are new to the host.
    const QJsonObject bit = changed.at(1).toObject();
    EXPECT_FALSE(bit.contains(QStringLiteral("name"))) << "aliases only after the birth";
    EXPECT_EQ(Text(bit[QStringLiteral("alias")]), QStringLiteral("3"));
    EXPECT_EQ(bit[QStringLiteral("value")], QJsonValue(true));
    EXPECT_EQ(bit[QStringLiteral("properties")][QStringLiteral("Quality")][QStringLiteral("value")]
                  .toInt(),
              500);

    const QJsonObject history =
        p.at(4).toObject()[QStringLiteral("metrics")].toArray().at(0).toObject();
    EXPECT_EQ(history[QStringLiteral("isHistorical")], QJsonValue(true));
    EXPECT_EQ(history[QStringLiteral("value")].toInt(), 32767);
    // The value keeps its own time, nine before `t`, though the message was made at t + 5.
    EXPECT_EQ(Text(history[QStringLiteral("timestamp")]), QString::number(t - 9));

    const QJsonObject ddeath = p.at(5).toObject();
    // The history in between used up number 3, so historical data counts like live data.
    EXPECT_EQ(Text(ddeath[QStringLiteral("seq")]), QStringLiteral("4"));
    EXPECT_TRUE(ddeath[QStringLiteral("metrics")].toArray().isEmpty());
}

TEST_F(RealTimeSparkplugTahu, TakesTheCommandsTahuWrites)
{
    const QString ncmd = dir_.filePath(QStringLiteral("ncmd"));
    const QString dcmd = dir_.filePath(QStringLiteral("dcmd"));
    // Here Node is the writer: the two paths tell the script where to leave a node command and a
    // device command. Its output is not needed, and Node() has already failed the test if the
    // script did.
    Node("command.js", {ncmd, dcmd});
    const auto read = [](const QString &path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    };
    const EdgeSession session(Plant());
    QString error;
    NodeCommand node;
    ASSERT_TRUE(session.DecodeNodeCommand(read(ncmd), &node, &error)) << error.toStdString();
    // The rebirth is found in a payload that this project's encoder had no part in.
    EXPECT_TRUE(node.rebirth);
    EXPECT_TRUE(node.refusals.isEmpty());

    QVector<DeviceWrite> writes;
    ASSERT_TRUE(session.DecodeDeviceCommand(read(dcmd), &writes, &error)) << error.toStdString();
    // The table has three rows and the loop runs to 3, so a different number of writes must stop
    // the test here.
    ASSERT_EQ(writes.size(), 3);
    // The -5 matters most: it has to arrive in a form that reads as an Int16, where the bare
    // 16-bit pattern 0xFFFB would be refused as 65531. The second row reaches into the run of
    // bits, element 1 of variable 1.
    const struct {
        const char *metric;
        int variable;
        int element;
        qint64 value;
    } expected[] = {{"D100", 0, 0, -5}, {"M0:3[1]", 1, 1, 1}, {"32CV200", 2, 0, -100000}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(writes.at(i).refusal.isEmpty()) << writes.at(i).refusal.toStdString();
        EXPECT_EQ(writes.at(i).metric, QLatin1String(expected[i].metric));
        EXPECT_EQ(writes.at(i).variable, expected[i].variable);
        EXPECT_EQ(writes.at(i).element, expected[i].element);
        EXPECT_EQ(writes.at(i).value, expected[i].value);
    }
}

}  // namespace

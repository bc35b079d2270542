// SPDX-License-Identifier: MIT
// The gateway's parts on their own: the broker URL and the password file,
// deadbands, report by exception, commands as they come in, the JSON a
// subscriber reads and the outbound queue's bound.
#include "host/input/options.h"
#include "host/mqtt/commands.h"
#include "host/mqtt/diskqueue.h"
#include "host/mqtt/exception.h"
#include "host/mqtt/idjournal.h"
#include "host/mqtt/jsonencoding.h"
#include "host/mqtt/mqttsettings.h"
#include "host/mqtt/outbound.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace fxhost;

namespace {

struct UrlCase {
    const char *url;
    bool ok;
    const char *host;
    int port;
    bool tls;
};

const UrlCase kUrls[] = {
    {"mqtt://broker.plant", true, "broker.plant", 1883, false},
    {"mqtts://broker.plant", true, "broker.plant", 8883, true},
    {"mqtt://127.0.0.1:18830", true, "127.0.0.1", 18830, false},
    {"mqtts://[::1]:9000/", true, "::1", 9000, true},
    {"http://broker:1883", false, "", 0, false},
    {"mqtt://", false, "", 0, false},
    {"mqtt://broker/fx/line3", false, "", 0, false},
    {"mqtt://user:secret@broker", false, "", 0, false},
    {"broker:1883", false, "", 0, false},
};

TEST(MqttSettings, BrokerUrlsAreTakenApartOrRefused)
{
    for (const UrlCase &c : kUrls) {
        BrokerPlace place;
        QString error;
        EXPECT_EQ(ParseBrokerUrl(QLatin1String(c.url), &place, &error), c.ok) << c.url;
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty()) << c.url;
            // A password in the URL is never echoed back.
            EXPECT_FALSE(error.contains(QLatin1String("secret"))) << c.url;
            continue;
        }
        EXPECT_EQ(place.host, QLatin1String(c.host)) << c.url;
        EXPECT_EQ(place.port, c.port) << c.url;
        EXPECT_EQ(place.tls, c.tls) << c.url;
    }
}

TEST(MqttSettings, APasswordFileOthersMayReadIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("password"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("s3cret\r\nsecond line\n");
    f.close();
    QString password, error;
    chmod(QFile::encodeName(path).constData(), 0644);
    EXPECT_FALSE(ReadPasswordFile(path, &password, &error));
    EXPECT_TRUE(error.contains(QLatin1String("chmod o-r"))) << qPrintable(error);
    EXPECT_TRUE(password.isEmpty());
    chmod(QFile::encodeName(path).constData(), 0640);
    ASSERT_TRUE(ReadPasswordFile(path, &password, &error)) << qPrintable(error);
    EXPECT_EQ(password, QStringLiteral("s3cret"));
    EXPECT_FALSE(ReadPasswordFile(dir.filePath(QStringLiteral("none")), &password, &error));
}

QVector<Variable> VariablesOf(const QStringList &texts)
{
    QVector<Variable> out;
    for (const QString &t : texts) {
        Variable v;
        QString error;
        EXPECT_TRUE(ParseDeviceText(t, &v.device, &error)) << qPrintable(error);
        out << v;
    }
    return out;
}

TEST(MqttSettings, DeadbandsApplyToAllOrToTheVariableNamed)
{
    const QVector<Variable> vars = VariablesOf({"D100", "D200:2"});
    QVector<double> bands;
    QString error;
    ASSERT_TRUE(ParseDeadbands({"2", "D200:2=0.5"}, vars, &bands, &error)) << qPrintable(error);
    EXPECT_EQ(bands, (QVector<double> {2.0, 0.5}));
    for (const char *bad : {"D300=1", "-1", "D100=x", "D100="})
        EXPECT_FALSE(ParseDeadbands({QLatin1String(bad)}, vars, &bands, &error)) << bad;
}

TEST(MqttException, ChangesPastTheDeadbandQualityAndTheHeartbeatAreDue)
{
    ExceptionFilter f({5.0}, 1000000);
    const auto ok = VarState::Ok;
    EXPECT_TRUE(f.Due(0, {100}, ok, 0));  // first
    f.Published(0, {100}, ok, 0);
    EXPECT_FALSE(f.Due(0, {100}, ok, 10));
    EXPECT_FALSE(f.Due(0, {105}, ok, 10));  // within the band
    EXPECT_FALSE(f.Due(0, {95}, ok, 10));
    EXPECT_TRUE(f.Due(0, {106}, ok, 10));
    EXPECT_TRUE(f.Due(0, {94}, ok, 10));
    EXPECT_TRUE(f.Due(0, {100}, VarState::NotCurrent, 10));
    EXPECT_TRUE(f.Due(0, {}, VarState::GivenUp, 10));
    EXPECT_TRUE(f.Due(0, {100}, ok, 1000000));  // heartbeat
    // Compared with what was published, not with the last read: a creep of
    // 3 and 3 again is told.
    f.Published(0, {100}, ok, 20);
    EXPECT_FALSE(f.Due(0, {103}, ok, 30));
    EXPECT_TRUE(f.Due(0, {106}, ok, 40));
}

TEST(MqttException, WithoutADeadbandEveryChangeOfAnyElementIsDue)
{
    ExceptionFilter f({0.0}, 1000000);
    f.Published(0, {1, 2, 3}, VarState::Ok, 0);
    EXPECT_FALSE(f.Due(0, {1, 2, 3}, VarState::Ok, 1));
    EXPECT_TRUE(f.Due(0, {1, 2, 4}, VarState::Ok, 1));
    EXPECT_TRUE(f.Due(0, {1, 2}, VarState::Ok, 1));
}

struct CommandCase {
    const char *payload;
    bool ok;
    const char *error;  // a part of it
    bool hasId;
};

const CommandCase kCommands[] = {
    {R"({"id":"a1","device":"D100","value":1234})", true, "", true},
    {R"({"id":7,"device":"D100","value":"0x10"})", true, "", true},
    {R"({"id":"a1","device":"M5","value":1})", true, "", true},
    {R"({"id":"a1","device":"D100","value":70000})", false, "from -32768 to 65535", true},
    {R"({"id":"a1","device":"D100","value":1.5})", false, "whole number", true},
    {R"({"id":"a1","device":"D100"})", false, "needs a value", true},
    {R"({"id":"a1","value":1})", false, "needs a device", true},
    {R"({"id":"","device":"D100","value":1})", false, "needs an id", false},
    {R"({"id":{},"device":"D100","value":1})", false, "needs an id", false},
    {R"({"device":"D100","value":1})", false, "needs an id", false},
    {R"([1,2])", false, "JSON object", false},
    {"{", false, "JSON object", false},
};

TEST(MqttCommands, CommandsAreReadOrRefusedWithWhy)
{
    for (const CommandCase &c : kCommands) {
        WriteCommand cmd;
        QString error;
        EXPECT_EQ(ParseCommand(c.payload, &cmd, &error), c.ok) << c.payload;
        EXPECT_TRUE(error.contains(QLatin1String(c.error)))
            << c.payload << " " << qPrintable(error);
        EXPECT_EQ(!cmd.id.isNull(), c.hasId) << c.payload;
    }
    WriteCommand cmd;
    QString error;
    ASSERT_TRUE(ParseCommand(R"({"id":7,"device":"D100","value":"0x10"})", &cmd, &error));
    EXPECT_EQ(cmd.write.value, 16);
    EXPECT_EQ(cmd.write.device.text, QStringLiteral("D100"));
    // A number and a string that look alike are two ids.
    WriteCommand text;
    ASSERT_TRUE(ParseCommand(R"({"id":"7","device":"D100","value":1})", &text, &error));
    EXPECT_NE(cmd.idKey, text.idKey);
}

TEST(MqttJson, ValuesCarryTheirQualityTimeAndWhy)
{
    const QVector<Variable> vars = VariablesOf({"D100", "D200:2"});
    ValueReport one {&vars[0], QByteArray("\xD2\x04", 2), VarState::Ok, 1798851600250000};
    QJsonObject o = ValueObject(one);
    EXPECT_EQ(o.value("value").toInt(), 1234);
    EXPECT_EQ(o.value("quality").toString(), QStringLiteral("good"));
    EXPECT_EQ(o.value("ts").toString(), QStringLiteral("2027-01-02T01:00:00.250Z"));
    EXPECT_TRUE(o.value("reason").isNull());
    ValueReport two {&vars[1], QByteArray("\x01\x00\xFF\xFF", 4), VarState::NotCurrent,
                     1798851600250000};
    o = ValueObject(two);
    EXPECT_EQ(o.value("value").toArray(), (QJsonArray {1, -1}));
    EXPECT_EQ(o.value("quality").toString(), QStringLiteral("not current"));
    EXPECT_FALSE(o.value("reason").toString().isEmpty());
    ValueReport never {&vars[0], QByteArray(), VarState::Pending, -1};
    o = ValueObject(never);
    EXPECT_TRUE(o.value("value").isNull());
    EXPECT_TRUE(o.value("ts").isNull());
    EXPECT_EQ(o.value("quality").toString(), QStringLiteral("pending"));
    for (VarState s : {VarState::GivenUp, VarState::NotReadable})
        EXPECT_EQ(ValueObject({&vars[0], QByteArray("\x01\x00", 2), s, 5}).value("value"),
                  QJsonValue())
            << QualityName(s).toStdString();
}

TEST(MqttJson, TopicsLieUnderThePrefixAndId)
{
    const QVector<Variable> vars = VariablesOf({"M0:16"});
    const JsonEncoding json(QStringLiteral("fx"), QStringLiteral("line3"));
    EXPECT_EQ(json.Value({&vars[0], QByteArray(16, '\0'), VarState::Ok, 0}).topic,
              QByteArray("fx/line3/values/M0:16"));
    EXPECT_TRUE(json.Value({&vars[0], QByteArray(16, '\0'), VarState::Ok, 0}).retain);
    EXPECT_EQ(json.Link({}).topic, QByteArray("fx/line3/link"));
    EXPECT_EQ(json.Online().payload, QByteArray("online"));
    EXPECT_EQ(json.Will().payload, QByteArray("offline"));
    EXPECT_EQ(json.Will().topic, json.Online().topic);
    EXPECT_TRUE(json.Will().retain);
    EXPECT_EQ(json.CommandTopic(), QByteArray("fx/line3/write"));
    EXPECT_FALSE(json.Result({}).retain);
}

MqttMessage MessageOf(int n)
{
    return {QByteArray("t"), QByteArray::number(n), false};
}

TEST(MqttOutbound, WhenFullTheOldestGoAndAreCountedButNotTheOneBeingSent)
{
    Outbound q(3, 1 << 20);
    for (int i = 0; i < 3; ++i)
        q.Push(MessageOf(i));
    MqttMessage m;
    ASSERT_TRUE(q.Front(&m, 0));
    EXPECT_EQ(m.payload, QByteArray("0"));
    q.Push(MessageOf(3));
    q.Push(MessageOf(4));
    EXPECT_EQ(q.Dropped(), 2);
    QByteArray order;
    while (q.Front(&m, 0)) {
        order += m.payload;
        q.PopFront();
    }
    EXPECT_EQ(order, QByteArray("034"));
}

TEST(MqttOutbound, TheByteBoundHoldsToo)
{
    Outbound q(1000, 10);
    for (int i = 0; i < 10; ++i)
        q.Push(MessageOf(i));  // two bytes each
    EXPECT_EQ(q.Dropped(), 5);
}

TEST(MqttOptions, TheGatewayOptionsNeedMqttAndALiveRun)
{
    HostOptions o;
    QString text;
    EXPECT_EQ(ParseOptions({"fxhost", "--mqtt-writes", "D100"}, &o, &text), ParseOutcome::Error);
    EXPECT_TRUE(text.contains(QLatin1String("--mqtt-writes needs --mqtt")));
    EXPECT_EQ(ParseOptions({"fxhost", "--sparkplug", "plant/gw", "D100"}, &o, &text),
              ParseOutcome::Error);
    EXPECT_TRUE(text.contains(QLatin1String("--sparkplug needs --mqtt"))) << qPrintable(text);
    EXPECT_EQ(ParseOptions({"fxhost", "--mqtt", "mqtt://b", "--once", "D100"}, &o, &text),
              ParseOutcome::Error);
    EXPECT_EQ(ParseOptions({"fxhost", "--mqtt", "mqtt://b", "--mqtt-writes", "--http", "8080",
                            "--http-writes", "D100"},
                           &o, &text),
              ParseOutcome::Error);
    EXPECT_TRUE(text.contains(QLatin1String("choose one side"))) << qPrintable(text);
    EXPECT_EQ(ParseOptions({"fxhost", "--mqtt", "mqtt://b", "--mqtt-qos", "3", "D100"}, &o, &text),
              ParseOutcome::Error);
    ASSERT_EQ(ParseOptions({"fxhost", "--mqtt", "mqtt://b", "--mqtt-qos", "0", "--mqtt-deadband",
                            "2", "--mqtt-prefix", "plant", "D100"},
                           &o, &text),
              ParseOutcome::Run)
        << qPrintable(text);
    EXPECT_EQ(o.mqttQos, 0);
    EXPECT_EQ(o.mqttPrefix, QStringLiteral("plant"));
    EXPECT_EQ(o.mqttDeadbands, QStringList {"2"});
    EXPECT_FALSE(o.mqttWrites);
    EXPECT_EQ(o.mqttHeartbeatS, 60);
    EXPECT_TRUE(o.sparkplug.isEmpty());
    ASSERT_EQ(ParseOptions({"fxhost", "--mqtt", "mqtt://b", "--sparkplug", "plant/gw", "D100"}, &o,
                           &text),
              ParseOutcome::Run);
    EXPECT_EQ(o.sparkplug, QStringLiteral("plant/gw"));
}

}  // namespace

namespace {

MqttMessage Numbered(int n, int payloadBytes = 10)
{
    return {QByteArray("fx/gw/values/D") + QByteArray::number(n),
            QByteArray::number(n).rightJustified(payloadBytes, '0'), n % 2 == 0};
}

QVector<int> DrainNumbers(DiskQueue &q)
{
    QVector<int> out;
    MqttMessage m;
    while (q.Front(&m)) {
        out << m.payload.toInt();
        EXPECT_EQ(m.topic, Numbered(m.payload.toInt()).topic);
        EXPECT_EQ(m.retain, m.payload.toInt() % 2 == 0);
        q.PopFront();
    }
    return out;
}

TEST(MqttDiskQueue, MessagesComeOutInOrderAndAfterAReopenWhatWasNotSent)
{
    QTemporaryDir dir;
    QString error;
    QVector<int> all;
    {
        DiskQueue q;
        ASSERT_TRUE(q.Open(dir.path(), 1 << 30, &error)) << qPrintable(error);
        // Across several segments.
        for (int i = 0; i < 30000; ++i)
            ASSERT_TRUE(q.Append(Numbered(i, 60)));
        EXPECT_EQ(q.Count(), 30000);
        MqttMessage m;
        for (int i = 0; i < 250; ++i) {
            ASSERT_TRUE(q.Front(&m));
            EXPECT_EQ(m.payload.toInt(), i);
            q.PopFront();
        }
    }
    DiskQueue again;
    ASSERT_TRUE(again.Open(dir.path(), 1 << 30, &error)) << qPrintable(error);
    // The place is noted every hundred: at most that many are sent twice.
    EXPECT_EQ(again.Count(), 30000 - 200);
    const QVector<int> rest = DrainNumbers(again);
    ASSERT_EQ(rest.size(), 30000 - 200);
    for (int i = 0; i < rest.size(); ++i)
        ASSERT_EQ(rest[i], 200 + i);
    EXPECT_TRUE(again.Empty());
    // Segments sent are gone; the last one stays to append to.
    EXPECT_LE(QDir(dir.path()).entryList({"*.seg"}).size(), 1);
}

TEST(MqttDiskQueue, WhenFullTheOldestSegmentGoesAndIsCounted)
{
    QTemporaryDir dir;
    QString error;
    DiskQueue q;
    ASSERT_TRUE(q.Open(dir.path(), 3 * DiskQueue::kSegmentBytes, &error));
    const int n = 80000;  // about 6 MB
    for (int i = 0; i < n; ++i)
        q.Append(Numbered(i, 60));
    EXPECT_LE(q.Bytes(), 3 * DiskQueue::kSegmentBytes);
    EXPECT_GT(q.Dropped(), 0);
    EXPECT_EQ(q.Count() + q.Dropped(), n);
    const QVector<int> kept = DrainNumbers(q);
    ASSERT_FALSE(kept.isEmpty());
    // The newest are kept, in order, without a gap.
    EXPECT_EQ(kept.last(), n - 1);
    EXPECT_EQ(kept.first(), n - kept.size());
}

}  // namespace

namespace {

TEST(MqttIdJournal, AnswersComeBackAfterAReopenTheOldestCutAway)
{
    QTemporaryDir dir;
    QString error;
    QVector<QPair<QString, WriteResult>> before;
    {
        IdJournal j;
        ASSERT_TRUE(j.Open(dir.path(), 2, &before, &error)) << qPrintable(error);
        EXPECT_TRUE(before.isEmpty());
        for (int i = 0; i < 3; ++i) {
            WriteResult r;
            r.id = QStringLiteral("w%1").arg(i);
            r.device = QStringLiteral("D100");
            r.value = i;
            r.outcome = QStringLiteral("finished");
            r.hasReadBack = i != 1;
            r.readBack = i;
            r.epochUs = 1798851600250000 + i * 1000;
            j.Append(QStringLiteral("key%1").arg(i), r);
        }
    }
    IdJournal again;
    ASSERT_TRUE(again.Open(dir.path(), 2, &before, &error));
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(before[0].first, QStringLiteral("key1"));
    EXPECT_FALSE(before[0].second.hasReadBack);
    EXPECT_EQ(before[1].first, QStringLiteral("key2"));
    const WriteResult &r = before[1].second;
    EXPECT_EQ(r.id.toString(), QStringLiteral("w2"));
    EXPECT_EQ(r.outcome, QStringLiteral("finished"));
    EXPECT_TRUE(r.hasReadBack);
    EXPECT_EQ(r.readBack, 2);
    EXPECT_EQ(r.epochUs, 1798851600252000);
    EXPECT_EQ(ResultObject(r).value("ts").toString(), QStringLiteral("2027-01-02T01:00:00.252Z"));
}

}  // namespace

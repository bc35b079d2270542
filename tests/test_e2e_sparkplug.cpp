// SPDX-License-Identifier: MIT
// fxhost --mqtt --sparkplug against a real mosquitto of the test's own:
// fxhost as its own process on a controller served in this process, the
// subscriber mosquitto_sub (payloads in hexadecimal), commands from
// mosquitto_pub. What arrives is read with the project's decoder and, once,
// with Eclipse Tahu's under Node.js. All of it on the real clock.
#include "host/mqtt/sparkplug.h"
#include "host/mqtt/sparkplugstate.h"
#include "support/host_process.h"
#include "support/mosquitto_broker.h"
#include "support/sim_controller.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace fxhost::sparkplug;
using fxtest::HostProcess;
using fxtest::MosquittoBroker;
using fxtest::PtyController;
using fxtest::Received;
using fxtest::Subscriber;

constexpr int kLongRunMs = 60000;
// The topics are spelled out here instead of being built by the project's own code, so a wrong
// topic from fxhost shows up as a missing message. The ids plant and gw are the ones Args() passes
// with --sparkplug. PLC is not passed, so it is the device name fxhost uses when none is given.
const QString kNBirth = QStringLiteral("spBv1.0/plant/NBIRTH/gw");
const QString kNDeath = QStringLiteral("spBv1.0/plant/NDEATH/gw");
const QString kNCmd = QStringLiteral("spBv1.0/plant/NCMD/gw");
const QString kDBirth = QStringLiteral("spBv1.0/plant/DBIRTH/gw/PLC");
const QString kDDeath = QStringLiteral("spBv1.0/plant/DDEATH/gw/PLC");
const QString kDData = QStringLiteral("spBv1.0/plant/DDATA/gw/PLC");
const QString kDCmd = QStringLiteral("spBv1.0/plant/DCMD/gw/PLC");

// Uses EXPECT, as ASSERT cannot return a value: an undecodable payload fails the test, but the
// caller goes on with whatever the decoder left in p.
Payload Decoded(const Received &r)
{
    Payload p;
    QString error;
    EXPECT_TRUE(DecodePayload(r.payload, &p, &error, DecodeLimits {1 << 24, 1 << 20, 64}))
        << error.toStdString();
    return p;
}

// A metric without a datatype is read as Int64. The result of NumberAs is not looked at. The start
// value of -1 stands for "nothing read", and no test here expects -1 as a real value.
qint64 NumberOf(const Metric &m)
{
    qint64 n = -1;
    m.value.NumberAs(m.datatype.value_or(DataType::Int64), &n);
    return n;
}

// Pointers into a payload: never into one that ends with the expression.
const Metric *Named(Payload &&, const QString &) = delete;
// A temporary binds to these deleted overloads first, so Named(Decoded(r), ...) does not compile.
// The tests have to keep the Payload in a local for as long as they use the Metric pointer.
const Metric *Aliased(Payload &&, quint64) = delete;

// Returns nullptr if no metric has the name. Used on births, where metrics are found by name. In
// data messages the tests go by the alias that the birth gave to that name.
const Metric *Named(const Payload &p, const QString &name)
{
    for (const Metric &m : p.metrics) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

// A metric without an alias counts as alias 0 here, just as the callers' alias.value_or(0) does
// for a birth metric that lacks one.
const Metric *Aliased(const Payload &p, quint64 alias)
{
    for (const Metric &m : p.metrics) {
        if (m.alias.value_or(0) == alias)
            return &m;
    }
    return nullptr;
}

// A missing property and one with empty text both give an empty string. WaitForOutcome() relies on
// this to tell plain data from the answer to a write.
QString PropertyText(const Metric &m, const char *key)
{
    for (const Property &p : m.properties) {
        if (p.key == QLatin1String(key))
            return QString::fromUtf8(p.value.bytes);
    }
    return QString();
}

// Index of the first message on `topic` at or after `from`; -1 for none.
int IndexOf(const QVector<Received> &all, const QString &topic, int from = 0)
{
    for (int i = from; i < all.size(); ++i) {
        if (all[i].topic == topic)
            return i;
    }
    return -1;
}

// What a subscriber got, for a failure's message.
std::string Dump(const QVector<Received> &all)
{
    // One line per message, with 999 for a missing seq, as a real one stays within 0 to 255, and
    // an h before historical values. A DDATA with seq 2 that brings 2 and 3 as history ends in
    // "seq 2 h2 h3". Topics outside Sparkplug are listed by name only, since their payload need
    // not decode.
    std::string out;
    for (const Received &r : all) {
        out += "\n" + r.topic.toStdString();
        if (!r.topic.startsWith(QLatin1String("spBv1.0")))
            continue;
        const Payload p = Decoded(r);
        out += " seq " + std::to_string(p.seq.value_or(999));
        for (const Metric &m : p.metrics)
            out += std::string(" ") + (m.isHistorical ? "h" : "") + std::to_string(NumberOf(m));
    }
    return out;
}

// Gives each test a simulated controller and a broker of its own. A test sets values in
// sim.memory, fxhost polls them and publishes to the broker, and a Subscriber collects the
// messages that are then checked. The host is a local of the test body, so it is destroyed before
// sim and broker, which it talks to.
class RealTimeSparkplug : public ::testing::Test {
protected:
    // The 100 ms interval sets the pace that the sleeps in the tests below are measured against.
    // What a test adds in `more` comes last, its options before the addresses to read.
    QStringList Args(const QStringList &more, int timeoutMs = 0) const
    {
        return sim.HostArgs(QStringList {"--plain", "--interval", "100", "--mqtt", broker.Url(),
                                         "--mqtt-id", "gw", "--sparkplug", "plant/gw"}
                                + more,
                            timeoutMs);
    }
    // Waits for the connection but does not report whether it came. A test has to assert on the
    // messages it needs, or wait for the line again itself.
    std::unique_ptr<HostProcess> Start(const QStringList &more, int timeoutMs = 0)
    {
        auto host = std::make_unique<HostProcess>(QStringLiteral(FXHOST_PATH),
                                                  Args(more, timeoutMs), kLongRunMs);
        host->WaitForError(QStringLiteral("MQTT connected"));
        return host;
    }
    // A DCMD writing `value` to the metric `name`, Int16.
    bool Write(const char *name, qint64 value)
    {
        // The command names its metric and carries no alias. A true result speaks for the
        // publishing alone; whether the controller took the value is learnt through
        // WaitForOutcome().
        Payload p;
        Metric m;
        m.name = QLatin1String(name);
        m.datatype = DataType::Int16;
        m.value = Value::OfNumber(DataType::Int16, value);
        p.metrics << m;
        return broker.Publish(kDCmd, EncodePayload(p));
    }
    // The first DDATA whose metric `alias` carries a write outcome.
    bool WaitForOutcome(Subscriber &sub, quint64 alias, Metric *found)
    {
        // Data messages without an outcome are passed over, so an ordinary change of the same
        // metric does not end the wait. The metric is copied out because the payload it lives in
        // ends with the lambda; *found stays untouched if nothing matches.
        return sub.WaitFor(kDData, [&](const Received &r) {
            const Payload p = Decoded(r);
            const Metric *m = Aliased(p, alias);
            if (!m || PropertyText(*m, "Write Outcome").isEmpty())
                return false;
            *found = *m;
            return true;
        });
    }

    PtyController sim;
    MosquittoBroker broker;
};

// Eclipse Tahu's reading of payload files, as JSON (tests/sparkplug/decode.js).
QJsonArray TahuDecode(const QTemporaryDir &dir, const QVector<QByteArray> &payloads)
{
    const QString modules = QStringLiteral(FX_SPARKPLUG_NODE_DIR "/node_modules");
    EXPECT_TRUE(QFile::exists(modules + QStringLiteral("/sparkplug-payload/package.json")))
        << "scripts/install-deps (scripts/install-node-deps) installs Tahu's decoder";
    QStringList files;
    for (int i = 0; i < payloads.size(); ++i) {
        // The file object ends with each turn of the loop, which flushes and closes it, so node
        // finds complete files. Their order on the command line is what lets the callers take
        // result 0 as payload 0.
        QFile f(dir.filePath(QStringLiteral("p%1").arg(i)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(payloads[i]);
        files << f.fileName();
    }
    QProcess node;
    // Starts from the system's environment so that node is still found through PATH; NODE_PATH
    // then lets the script load its module from the project's own folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), modules);
    node.setProcessEnvironment(env);
    node.start(QStringLiteral("node"),
               QStringList {QStringLiteral(FX_SPARKPLUG_DECODE_JS)} + files);
    EXPECT_TRUE(node.waitForFinished(60000));
    EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    // If node failed, its output does not parse and the array is empty. The caller's check of the
    // size then stops the test before it indexes into the result.
    return QJsonDocument::fromJson(node.readAllStandardOutput()).array();
}

TEST_F(RealTimeSparkplug, BirthsOnConnectCarryEveryMetricAndChangesFollowAsData)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    sim.memory.Set("D", 100, 1234);
    // Only M1 is set, so M0:3 has to be born as 0, 1, 0. A bit shifted by one place would show.
    sim.memory.Set("M", 1, 1);
    Subscriber sub(broker, QStringLiteral("spBv1.0/#"), true);
    // fxhost is started only after a publish has gone through, so that its births are not lost to
    // a broker that is still coming up.
    ASSERT_TRUE(fxtest::WaitFor([&] { return broker.Publish("probe", "x"); }, 3000));
    auto host = Start({"D100", "M0:3"});
    ASSERT_TRUE(sub.WaitFor(kDBirth, [](const Received &) { return true; }));
    const QVector<Received> all = sub.All();
    const int nIndex = IndexOf(all, kNBirth), dIndex = IndexOf(all, kDBirth);
    ASSERT_GE(nIndex, 0);
    EXPECT_LT(nIndex, dIndex) << "the node is born before its device";
    EXPECT_EQ(IndexOf(all, kDData), -1) << "no data before the births";

    const Payload nbirth = Decoded(all[nIndex]);
    // The fallback 99 makes a missing seq fail. The numbers run on across node and device: 0 for
    // NBIRTH, 1 for DBIRTH, 2 for the first DDATA.
    EXPECT_EQ(nbirth.seq.value_or(99), 0u);
    ASSERT_NE(Named(nbirth, QStringLiteral("bdSeq")), nullptr);
    EXPECT_EQ(NumberOf(*Named(nbirth, QStringLiteral("bdSeq"))), 0);
    ASSERT_NE(Named(nbirth, QLatin1String(kRebirthName)), nullptr);

    const Payload dbirth = Decoded(all[dIndex]);
    EXPECT_EQ(dbirth.seq.value_or(99), 1u);
    const quint64 nowMs = quint64(QDateTime::currentMSecsSinceEpoch());
    const struct {
        const char *name;
        DataType type;
        qint64 value;
    } born[] = {
        {"D100", DataType::Int16, 1234},
        {"M0:3[0]", DataType::Boolean, 0},
        {"M0:3[1]", DataType::Boolean, 1},
        {"M0:3[2]", DataType::Boolean, 0},
    };
    ASSERT_EQ(dbirth.metrics.size(), 4);
    for (const auto &b : born) {
        SCOPED_TRACE(b.name);
        const Metric *m = Named(dbirth, QLatin1String(b.name));
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->alias.has_value());
        EXPECT_EQ(m->datatype.value_or(DataType::Unknown), b.type);
        EXPECT_EQ(NumberOf(*m), b.value);
        // The subtraction is unsigned, so this checks both directions. A missing timestamp counts
        // as 0 and leaves a huge difference, and one later than nowMs wraps round to a huge one
        // too.
        EXPECT_LT(nowMs - m->timestamp.value_or(0), 10000u);
        EXPECT_TRUE(m->properties.isEmpty()) << "good values carry no quality";
    }

    // A change: DDATA of that metric alone, under its alias, next seq.
    sim.memory.Set("D", 100, 77);
    const quint64 alias = Named(dbirth, QStringLiteral("D100"))->alias.value_or(0);
    ASSERT_TRUE(sub.WaitFor(kDData, [&](const Received &r) {
        const Payload p = Decoded(r);
        const Metric *m = Aliased(p, alias);
        return m && NumberOf(*m) == 77;
    }));
    // The wait above is content with any DDATA that brings 77. Taking the first one and expecting
    // seq 2 also proves that nothing was sent between the birth and the change.
    const Payload ddata = Decoded(sub.On(kDData).first());
    EXPECT_EQ(ddata.seq.value_or(99), 2u);
    EXPECT_EQ(ddata.metrics.size(), 1);

    // The same bytes as an independent decoder reads them.
    QTemporaryDir dir;
    const QJsonArray tahu = TahuDecode(
        dir, {all[nIndex].payload, all[dIndex].payload, sub.On(kDData).first().payload});
    ASSERT_EQ(tahu.size(), 3);
    const QJsonArray nodeMetrics = tahu[0][QStringLiteral("metrics")].toArray();
    ASSERT_EQ(nodeMetrics.size(), 2);
    EXPECT_EQ(nodeMetrics[0][QStringLiteral("name")].toString(), QStringLiteral("bdSeq"));
    EXPECT_EQ(nodeMetrics[1][QStringLiteral("name")].toString(), QLatin1String(kRebirthName));
    const QJsonArray deviceMetrics = tahu[1][QStringLiteral("metrics")].toArray();
    ASSERT_EQ(deviceMetrics.size(), 4);
    EXPECT_EQ(deviceMetrics[0][QStringLiteral("name")].toString(), QStringLiteral("D100"));
    EXPECT_EQ(deviceMetrics[0][QStringLiteral("type")].toString(), QStringLiteral("Int16"));
    EXPECT_EQ(deviceMetrics[0][QStringLiteral("value")].toInt(), 1234);
    // Index 2 is the second bit: D100 is at 0 and M0:3[0] at 1.
    EXPECT_EQ(deviceMetrics[2][QStringLiteral("name")].toString(), QStringLiteral("M0:3[1]"));
    EXPECT_EQ(deviceMetrics[2][QStringLiteral("type")].toString(), QStringLiteral("Boolean"));
    // Compared as a JSON value, so a number 1 in place of true would fail.
    EXPECT_EQ(deviceMetrics[2][QStringLiteral("value")], QJsonValue(true));
    const QJsonObject change = tahu[2][QStringLiteral("metrics")].toArray().at(0).toObject();
    EXPECT_EQ(change[QStringLiteral("value")].toInt(), 77);
}

TEST_F(RealTimeSparkplug, TheWillIsNodeDeathWithTheBdSeqOfTheBirth)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    Subscriber sub(broker, QStringLiteral("spBv1.0/#"), true);
    ASSERT_TRUE(fxtest::WaitFor([&] { return broker.Publish("probe", "x"); }, 3000));
    auto host = Start({"D100"});
    ASSERT_TRUE(sub.WaitFor(kNBirth, [](const Received &) { return true; }));
    const Payload nbirth = Decoded(sub.On(kNBirth).first());
    const Metric *born = Named(nbirth, QStringLiteral("bdSeq"));
    ASSERT_NE(born, nullptr);
    // The broker gets the will with the connect, before any NBIRTH can be published. The number in
    // it must therefore already be the one the birth will carry, or a subscriber could not tell
    // which birth this death ends.
    const qint64 bdSeq = NumberOf(*born);
    host->Kill();
    ASSERT_TRUE(sub.WaitFor(kNDeath, [](const Received &) { return true; }));
    const Payload death = Decoded(sub.On(kNDeath).first());
    const Metric *died = Named(death, QStringLiteral("bdSeq"));
    ASSERT_NE(died, nullptr);
    EXPECT_EQ(NumberOf(*died), bdSeq);
    EXPECT_FALSE(death.seq.has_value());
}

TEST_F(RealTimeSparkplug, TheDeviceDiesWithTheControllerLinkAndIsBornWhenItIsBack)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    sim.memory.Set("D", 100, 5);
    Subscriber sub(broker, QStringLiteral("spBv1.0/#"), true);
    ASSERT_TRUE(fxtest::WaitFor([&] { return broker.Publish("probe", "x"); }, 3000));
    // With no retries and a short time-out, fxhost notices the silent controller quickly.
    auto host = Start({"--retries", "0", "D100"}, 200);
    ASSERT_TRUE(sub.WaitFor(kDBirth, [](const Received &) { return true; }));
    sim.server.SetAnswering(false);
    ASSERT_TRUE(sub.WaitFor(kDDeath, [](const Received &) { return true; }));
    EXPECT_EQ(sub.On(kDBirth).size(), 1);
    // Changed while the controller is silent, so fxhost cannot have read 6 before the link is
    // back.
    sim.memory.Set("D", 100, 6);
    sim.server.SetAnswering(true);
    ASSERT_TRUE(fxtest::WaitFor([&] { return sub.On(kDBirth).size() >= 2; }, 10000));
    const QVector<Received> all = sub.All();
    int death = IndexOf(all, kDDeath), again = -1;
    // There is no break, so `again` ends up at the last DBIRTH received after the death.
    for (int i = death; i < all.size(); ++i) {
        if (all[i].topic == kDBirth)
            again = i;
    }
    ASSERT_GT(again, death);
    for (int i = death + 1; i < again; ++i)
        EXPECT_NE(all[i].topic, kDData) << "no data of a dead device";
    const Payload reborn = Decoded(all[again]);
    const Metric *d100 = Named(reborn, QStringLiteral("D100"));
    ASSERT_NE(d100, nullptr);
    // Born with the value as it stands: the new one, or the last good read
    // marked as not good until the next read tells the new one.
    if (NumberOf(*d100) != 6) {
        EXPECT_EQ(NumberOf(*d100), 5);
        EXPECT_FALSE(d100->properties.isEmpty()) << "an old value carries its quality";
        const quint64 alias = d100->alias.value_or(0);
        EXPECT_TRUE(sub.WaitFor(kDData, [&](const Received &r) {
            const Payload p = Decoded(r);
            const Metric *m = Aliased(p, alias);
            return m && NumberOf(*m) == 6;
        }));
    }
    // seq runs on over the death and the new birth: one session.
    const quint64 deathSeq = Decoded(all[death]).seq.value_or(0);
    // Each message between death and birth uses up one number. With a death of seq 3 at index 4
    // and the birth at index 6, one message lies between them, and the birth must have 3 + 1 + 1 =
    // 5. After 255 the count goes on at 0.
    EXPECT_EQ(reborn.seq.value_or(0), (deathSeq + 1 + quint64(again - death - 1)) % 256);
}

TEST_F(RealTimeSparkplug, RebirthCommandBirthsNodeAndDeviceAgain)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    Subscriber sub(broker, QStringLiteral("spBv1.0/#"), true);
    ASSERT_TRUE(fxtest::WaitFor([&] { return broker.Publish("probe", "x"); }, 3000));
    auto host = Start({"D100"});
    ASSERT_TRUE(sub.WaitFor(kDBirth, [](const Received &) { return true; }));
    Payload p;
    Metric m;
    m.name = QLatin1String(kRebirthName);
    m.datatype = DataType::Boolean;
    m.value = Value::OfNumber(DataType::Boolean, 1);
    p.metrics << m;
    ASSERT_TRUE(broker.Publish(kNCmd, EncodePayload(p)));
    ASSERT_TRUE(fxtest::WaitFor(
        [&] { return sub.On(kNBirth).size() >= 2 && sub.On(kDBirth).size() >= 2; }, 10000));
    const Payload first = Decoded(sub.On(kNBirth).at(0)), second = Decoded(sub.On(kNBirth).at(1));
    // A rebirth restarts seq at 0, with the DBIRTH following at 1, but keeps bdSeq, which belongs
    // to the connection and its will.
    EXPECT_EQ(second.seq.value_or(99), 0u);
    EXPECT_EQ(NumberOf(*Named(second, QStringLiteral("bdSeq"))),
              NumberOf(*Named(first, QStringLiteral("bdSeq"))))
        << "the same connection";
    EXPECT_EQ(Decoded(sub.On(kDBirth).at(1)).seq.value_or(99), 1u);
    const fxtest::HostOutcome end = host->Finish(true);
    EXPECT_TRUE(end.err.contains(QStringLiteral("1 NCMD (1 rebirths)"))) << qPrintable(end.err);
}

// A DCMD write: with --mqtt-writes it reaches the controller and is told
// with its read-back; without, it is refused and nothing is written.
class RealTimeSparkplugWrite : public RealTimeSparkplug,
                               public ::testing::WithParamInterface<bool> { };

TEST_P(RealTimeSparkplugWrite, ADeviceCommandIsAnsweredOnItsMetric)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    const bool writes = GetParam();
    // Differs from the 42 written below, so the value in the answer tells a read-back from the old
    // reading.
    sim.memory.Set("D", 100, 7);
    Subscriber sub(broker, QStringLiteral("spBv1.0/#"), true);
    ASSERT_TRUE(fxtest::WaitFor([&] { return broker.Publish("probe", "x"); }, 3000));
    auto host = Start(writes ? QStringList {"--mqtt-writes", "D100"} : QStringList {"D100"});
    ASSERT_TRUE(sub.WaitFor(kDBirth, [](const Received &) { return true; }));
    const Payload dbirth = Decoded(sub.On(kDBirth).first());
    const Metric *d100 = Named(dbirth, QStringLiteral("D100"));
    ASSERT_NE(d100, nullptr);
    const quint64 alias = d100->alias.value_or(0);
    ASSERT_TRUE(Write("D100", 42));
    Metric answer;
    ASSERT_TRUE(WaitForOutcome(sub, alias, &answer)) << qPrintable(host->Errors());
    if (writes) {
        EXPECT_EQ(PropertyText(answer, "Write Outcome"), QStringLiteral("finished"));
        EXPECT_EQ(NumberOf(answer), 42) << "the read-back";
        EXPECT_EQ(sim.memory.Get("D", 100).value_or(0), 42u);
    } else {
        EXPECT_EQ(PropertyText(answer, "Write Outcome"), QStringLiteral("refused"));
        EXPECT_TRUE(PropertyText(answer, "Write Reason").contains(QLatin1String("--mqtt-writes")));
        EXPECT_EQ(NumberOf(answer), 7) << "the value as read";
        // Five polling intervals, so that a write carried out late, in spite of the refusal, would
        // still be seen in the controller's memory.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(sim.memory.Get("D", 100).value_or(0), 7u);
    }
}

INSTANTIATE_TEST_SUITE_P(RealTimeWritesOnOrOff, RealTimeSparkplugWrite, ::testing::Bool());

TEST_F(RealTimeSparkplug, WhatWaitedForTheBrokerComesAfterTheNewBirthsAsHistory)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    QTemporaryDir queue;
    sim.memory.Set("D", 100, 1);
    auto host = Start({"--mqtt-queue", queue.path(), "D100"});
    {
        Subscriber before(broker, QStringLiteral("spBv1.0/#"), true);
        ASSERT_TRUE(fxtest::WaitFor([&] { return broker.Publish("probe", "x"); }, 3000));
        ASSERT_TRUE(host->WaitForError(QStringLiteral("MQTT connected")));
    }
    // Gives fxhost five intervals to read and publish the 1 while it is connected. Otherwise that
    // value could end up in the queue and appear in the history.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    broker.Stop();
    // The values may change only once fxhost knows that the connection is gone, as 2 and 3 are
    // meant to be queued.
    ASSERT_TRUE(host->WaitForError(QStringLiteral("MQTT connection lost")));
    // Back between the client's tries after 1 s and 4 s more, as in the
    // plain outage test.
    sim.memory.Set("D", 100, 2);
    // Long enough for several polls, so that 2 is read by itself before 3 replaces it.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    sim.memory.Set("D", 100, 3);
    // Together with the 600 ms this is about 1.5 s after the loss: past the try at 1 s and well
    // before the one at 5 s. That leaves some 3.5 s to start the broker and attach the subscriber.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    broker.Start();
    ASSERT_TRUE(broker.ready);
    Subscriber after(broker, QStringLiteral("spBv1.0/#"), true);
    ASSERT_TRUE(fxtest::WaitFor([&] { return broker.Publish("probe", "x"); }, 3000));
    // A second connection by now would mean that the births may have gone out unheard, and the
    // checks below would fail for a misleading reason.
    ASSERT_EQ(host->Errors().count(QStringLiteral("MQTT connected")), 1)
        << "reconnected before the subscriber was there";
    ASSERT_TRUE(host->WaitForError(QStringLiteral("MQTT connected"), 2));
    ASSERT_TRUE(after.WaitFor(kDBirth, [](const Received &) { return true; }));
    sim.memory.Set("D", 100, 4);
    // Historical metrics are ruled out, so the wait ends only when a live reading of 4 has come
    // through, by which time the queue should have been sent.
    const auto live4 = [](const Received &r) {
        const Payload p = Decoded(r);
        return std::any_of(p.metrics.begin(), p.metrics.end(),
                           [](const Metric &m) { return !m.isHistorical && NumberOf(m) == 4; });
    };
    ASSERT_TRUE(after.WaitFor(kDData, live4)) << qPrintable(host->Errors()) << Dump(after.All());
    const QVector<Received> all = after.All();
    const int nbirth = IndexOf(all, kNBirth), dbirth = IndexOf(all, kDBirth);
    ASSERT_GE(nbirth, 0);
    ASSERT_GT(dbirth, nbirth);
    // Every message after the births, in order: history 2 then 3 (each
    // once), then live values.
    QVector<qint64> history;
    bool liveSeen = false;
    quint64 seq = Decoded(all[dbirth]).seq.value_or(0);
    for (int i = dbirth + 1; i < all.size(); ++i) {
        if (all[i].topic != kDData)
            continue;
        const Payload p = Decoded(all[i]);
        // Starts from the seq of the DBIRTH and expects no gap over history and live data alike,
        // going from 255 to 0.
        seq = (seq + 1) % 256;
        EXPECT_EQ(p.seq.value_or(999), seq) << i;
        for (const Metric &m : p.metrics) {
            if (m.isHistorical) {
                // liveSeen is kept across messages and metrics, so history behind a live value
                // within the same payload fails as well.
                EXPECT_FALSE(liveSeen) << "history after live values";
                history << NumberOf(m);
            } else {
                liveSeen = true;
            }
        }
    }
    // The exact list rules out a lost value, a repeated one, a wrong order, and the 1 that was
    // published before the outage.
    EXPECT_EQ(history, (QVector<qint64> {2, 3}));
    EXPECT_TRUE(liveSeen);
    for (int i = 0; i < dbirth; ++i)
        EXPECT_NE(all[i].topic, kDData) << "data before the births";
}

TEST_F(RealTimeSparkplug, IdsThatWouldChangeTheTopicsAreAUsageError)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    // In turn: a group without a node, one part too many, the MQTT wildcards # and +, and an empty
    // group.
    for (const char *ids : {"plant", "plant/gw/PLC/more", "plant/#", "plant/+/PLC", "/gw"}) {
        SCOPED_TRACE(ids);
        // Builds the arguments without Args(), which would add a valid --sparkplug of its own.
        const fxtest::HostOutcome end = fxtest::RunHostProcess(
            QStringLiteral(FXHOST_PATH),
            sim.HostArgs({"--plain", "--mqtt", broker.Url(), "--sparkplug", ids, "D100"}),
            kLongRunMs);
        EXPECT_EQ(end.status, 2) << qPrintable(end.err);
        EXPECT_FALSE(end.err.contains(QStringLiteral("MQTT connected")));
    }
}

}  // namespace

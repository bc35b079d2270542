// SPDX-License-Identifier: MIT
// fxhost --mqtt against a real mosquitto of the test's own: fxhost runs as
// its own process on a controller served in this process (so that its
// memory shows what reached it), subscribers are mosquitto_sub and commands
// come from mosquitto_pub, never from fxhost's own client. All of it on the
// real clock, so RealTime.
#include "support/host_process.h"
#include "support/mosquitto_broker.h"
#include "support/notify_socket.h"
#include "support/prometheus_server.h"
#include "support/sim_controller.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

namespace {

using fxtest::HostProcess;
using fxtest::MosquittoBroker;
using fxtest::PtyController;
using fxtest::Received;
using fxtest::Subscriber;

// In milliseconds, and well above the longest wait spelled out in these tests, the 20000 for the
// READY message, so that a wait fails on its own bound first.
constexpr int kLongRunMs = 60000;

// GoogleTest makes a new fixture object for each test, so no test sees the registers or the
// retained messages of another. The members outlive the locals of a test body: a HostProcess made
// in the body is gone before the broker and the controller it talks to.
class RealTimeMqtt : public ::testing::Test {
protected:
    // fxhost on the controller, publishing as fx/gw/.
    QStringList Args(const QStringList &more, const MosquittoBroker &b) const
    {
        // The id gw is what puts fxhost's topics under fx/gw/, which the tests write out in full.
        // What a test adds goes last, so its options are followed by its variables. Tests that
        // reason about passes count on the interval of 100 ms.
        return sim.HostArgs(
            QStringList {"--plain", "--interval", "100", "--mqtt", b.Url(), "--mqtt-id", "gw"}
            + more);
    }
    std::unique_ptr<HostProcess> Start(const QStringList &more)
    {
        auto host = std::make_unique<HostProcess>(QStringLiteral(FXHOST_PATH), Args(more, broker),
                                                  kLongRunMs);
        // The outcome of this wait is not looked at: Start returns the process either way, and a
        // test that depends on the connection finds out through its own next check. A test whose
        // broker is down at first must make the HostProcess itself, or it would sit out this wait.
        host->WaitForError(QStringLiteral("MQTT connected"));
        return host;
    }
    // The write's result for `id`, or an empty object within the bound.
    QJsonObject ResultFor(Subscriber &sub, const QString &id, int nth = 1)
    {
        QJsonObject found;
        // The predicate does not judge the message it is handed. It counts again through all the
        // subscriber has received on the topic, so nth counts from the start of the subscriber's
        // life. With nth 2 and the id w1, the first result for w1 raises seen to 1 and is passed
        // over, results for other ids count nothing, and the second one for w1 is returned.
        sub.WaitFor(QStringLiteral("fx/gw/write/result"), [&](const Received &r) {
            int seen = 0;
            for (const Received &x : sub.On(QStringLiteral("fx/gw/write/result"))) {
                if (x.Json().value(QStringLiteral("id")).toString() == id && ++seen == nth) {
                    found = x.Json();
                    return true;
                }
            }
            (void)r;
            return false;
        });
        // Still empty when the wait ran out. Reading a key from it then gives an empty string or
        // 0, so the caller's comparison with the expected outcome fails instead of the test
        // stopping here.
        return found;
    }

    // Declared before the broker, so it is built first and destroyed last.
    PtyController sim;
    MosquittoBroker broker;
};

qint64 AgeMsOf(const QJsonObject &o)
{
    const QDateTime ts = QDateTime::fromString(o.value(QStringLiteral("ts")).toString(),
                                               Qt::ISODateWithMs);
    // An absent or unreadable ts gives -1, which a check for at least 0 tells from a real age.
    // msecsTo compares points in time, so a ts written with another offset from UTC gives the same
    // age.
    return ts.isValid() ? ts.msecsTo(QDateTime::currentDateTimeUtc()) : -1;
}

TEST_F(RealTimeMqtt, ValuesStatusAndLinkArePublishedRetained)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    sim.memory.Set("D", 100, 1234);
    sim.memory.Set("M", 1, 1);
    auto host = Start({"D100", "M0:4"});
    ASSERT_TRUE(host->Errors().contains(QStringLiteral("MQTT connected")))
        << qPrintable(host->Errors());
    // A subscriber that comes later is handed the retained state at once.
    ASSERT_TRUE(fxtest::WaitFor([&] { return broker.Publish("probe", "x"); }, 3000));
    // Leaves time for several passes at 100 ms, so that the values are on the broker before anyone
    // subscribes. The broker sets the retained flag on what it hands to a new subscription; a
    // value first published after the subscription would arrive without it and fail the checks
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Subscriber late(broker, QStringLiteral("fx/gw/#"));
    ASSERT_TRUE(late.WaitFor(QStringLiteral("fx/gw/values/D100"),
                             [](const Received &r) { return r.retained; }));
    const QJsonObject d = late.On(QStringLiteral("fx/gw/values/D100")).first().Json();
    EXPECT_EQ(d.value(QStringLiteral("value")).toInt(), 1234);
    EXPECT_EQ(d.value(QStringLiteral("quality")).toString(), QStringLiteral("good"));
    EXPECT_TRUE(d.value(QStringLiteral("reason")).isNull());
    const qint64 age = AgeMsOf(d);
    EXPECT_GE(age, 0);
    EXPECT_LT(age, 5000);
    // M0:4 is one variable of four elements from M0 on, published as an array on one topic. Only
    // M1 was set, hence 0, 1, 0, 0.
    ASSERT_TRUE(late.WaitFor(QStringLiteral("fx/gw/values/M0:4"),
                             [](const Received &r) { return r.retained; }));
    EXPECT_EQ(late.On(QStringLiteral("fx/gw/values/M0:4")).first().Json().value("value").toArray(),
              (QJsonArray {0, 1, 0, 0}));
    ASSERT_TRUE(late.WaitFor(QStringLiteral("fx/gw/status"), [](const Received &r) {
        return r.retained && r.payload == "online";
    }));
    ASSERT_TRUE(late.WaitFor(QStringLiteral("fx/gw/link"), [](const Received &r) {
        return r.retained && r.Json().value("state").toString() == QLatin1String("connected")
               && r.Json().value("baud").toInt() == 9600;
    }));
}

TEST_F(RealTimeMqtt, ChangesArePublishedByExceptionPastTheDeadbandAndOnTheHeartbeat)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    sim.memory.Set("D", 100, 100);
    sim.memory.Set("D", 200, 1);
    // Subscribed before fxhost starts, so that the very first publication is counted too. The
    // sizes of exactly 1 below rest on that.
    Subscriber sub(broker, QStringLiteral("fx/gw/values/#"));
    // The heartbeat of 3 s has to be longer than the quiet stretches below, 1000 ms and then 500
    // ms. With a shorter one the heartbeat would publish D100 again and the counts of 1 would no
    // longer show that nothing changed.
    auto host = Start({"--mqtt-deadband", "D100=5", "--mqtt-heartbeat", "3", "D100", "D200"});
    const QString d100 = QStringLiteral("fx/gw/values/D100"),
                  d200 = QStringLiteral("fx/gw/values/D200");
    ASSERT_TRUE(sub.WaitFor(d200, [](const Received &) { return true; }));
    // Many passes without a change publish nothing more.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(sub.On(d200).size(), 1);
    EXPECT_EQ(sub.On(d100).size(), 1);
    // Any change of D200 is told; D100 only past its deadband of 5, counted
    // from what was last published (100), so that a creep is told too.
    sim.memory.Set("D", 200, 2);
    // 103 is 3 away from the published 100, inside the deadband of 5, so nothing may come. It is
    // set after D200, which is why the arrival of D200 alone proves nothing about it and another
    // 500 ms are waited.
    sim.memory.Set("D", 100, 103);
    ASSERT_TRUE(sub.WaitFor(d200, [](const Received &r) { return r.Json().value("value") == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(sub.On(d100).size(), 1);
    // 106 is only 3 from the last value read, 103, but 6 from the last one published, 100, so it
    // must be told. Counting from the last value read would keep it back.
    sim.memory.Set("D", 100, 106);
    ASSERT_TRUE(
        sub.WaitFor(d100, [](const Received &r) { return r.Json().value("value") == 106; }));
    // Unchanged, it comes again on the heartbeat.
    const int before = sub.On(d200).size();
    // Counts messages rather than values, since the value stays 2. The bound of 5000 ms leaves
    // room for one heartbeat of 3 s.
    ASSERT_TRUE(fxtest::WaitFor([&] { return sub.On(d200).size() > before; }, 5000));
    EXPECT_EQ(sub.On(d200).last().Json().value("value"), 2);
}

TEST_F(RealTimeMqtt, StatusTurnsOfflineByTheWillWhenFxhostIsKilled)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    Subscriber sub(broker, QStringLiteral("fx/gw/status"));
    auto host = Start({"D100"});
    ASSERT_TRUE(sub.WaitFor(QStringLiteral("fx/gw/status"),
                            [](const Received &r) { return r.payload == "online"; }));
    // A killed process cannot publish a farewell. The offline message has to be the will that the
    // client left with the broker when it connected, which the broker sends once the connection
    // breaks.
    host->Kill();
    ASSERT_TRUE(sub.WaitFor(QStringLiteral("fx/gw/status"),
                            [](const Received &r) { return r.payload == "offline"; }));
    // And it stays so for those who come later.
    Subscriber later(broker, QStringLiteral("fx/gw/status"));
    // Asks for the retained flag: the will must have replaced the retained online, or a newcomer
    // would be told that a dead gateway is up.
    ASSERT_TRUE(later.WaitFor(QStringLiteral("fx/gw/status"), [](const Received &r) {
        return r.retained && r.payload == "offline";
    }));
}

TEST_F(RealTimeMqtt, LinkAndQualityTellAControllerThatStoppedAnswering)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    Subscriber sub(broker, QStringLiteral("fx/gw/#"));
    // Made here and not through Start because this run needs a second argument to HostArgs and no
    // retries, so that a silent controller is noticed soon.
    auto host = std::make_unique<HostProcess>(
        QStringLiteral(FXHOST_PATH),
        sim.HostArgs({"--plain", "--interval", "100", "--retries", "0", "--mqtt", broker.Url(),
                      "--mqtt-id", "gw", "D100"},
                     200),
        kLongRunMs);
    ASSERT_TRUE(sub.WaitFor(QStringLiteral("fx/gw/values/D100"), [](const Received &r) {
        return r.Json().value("quality") == QLatin1String("good");
    }));
    // The line stays open and only the answers stop, so fxhost has to find out from the missing
    // replies. Both the link and the value must show it: a value that is not good carries a
    // reason, where a good one has null.
    sim.server.SetAnswering(false);
    ASSERT_TRUE(sub.WaitFor(QStringLiteral("fx/gw/link"), [](const Received &r) {
        return r.Json().value("state") != QLatin1String("connected");
    }));
    ASSERT_TRUE(sub.WaitFor(QStringLiteral("fx/gw/values/D100"), [](const Received &r) {
        const QJsonObject o = r.Json();
        return o.value("quality") != QLatin1String("good") && !o.value("reason").isNull();
    }));
    sim.server.SetAnswering(true);
    ASSERT_TRUE(sub.WaitFor(QStringLiteral("fx/gw/link"), [](const Received &r) {
        return r.Json().value("state") == QLatin1String("connected")
               && !r.Json().value("lastGoodReply").isNull();
    }));
}

TEST_F(RealTimeMqtt, AWriteIsConfirmedWithItsReadBackAndARepeatedIdIsNotWrittenAgain)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    sim.memory.Set("D", 100, 7);
    Subscriber sub(broker, QStringLiteral("fx/gw/write/result"));
    // --mqtt-writes is a switch without a value; D100 after it is the polled variable. Commands
    // may name only polled variables, so leaving D100 out here would have the write refused.
    auto host = Start({"--mqtt-writes", "D100"});
    ASSERT_TRUE(broker.Publish("fx/gw/write", R"({"id":"w1","device":"D100","value":42})"));
    const QJsonObject first = ResultFor(sub, QStringLiteral("w1"));
    EXPECT_EQ(first.value("outcome").toString(), QStringLiteral("finished"));
    EXPECT_EQ(first.value("readBack").toInt(), 42);
    EXPECT_EQ(first.value("device").toString(), QStringLiteral("D100"));
    EXPECT_LT(AgeMsOf(first), 5000);
    EXPECT_EQ(sim.memory.Get("D", 100).value_or(0), 42u);
    // The controller's program changes it; the same command again is
    // answered as before and does not reach the controller.
    sim.memory.Set("D", 100, 7);
    // The id, not the content, marks a command as a repeat. The register was put back to 7 first,
    // so that a second write would show as 42.
    ASSERT_TRUE(broker.Publish("fx/gw/write", R"({"id":"w1","device":"D100","value":42})"));
    // Asks for the second result, because the first one is still in the subscriber's list and
    // would satisfy the wait at once.
    const QJsonObject again = ResultFor(sub, QStringLiteral("w1"), 2);
    // The whole objects are compared, ts included. A command carried out anew would bear a new
    // time, so equality shows that the kept answer was sent again.
    EXPECT_EQ(again, first);
    // A write that must not happen gives no event to wait for, so a few passes are let go by
    // before the register is looked at.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(sim.memory.Get("D", 100).value_or(0), 7u);
}

TEST_F(RealTimeMqtt, CommandsThatCannotBeCarriedOutAreRefusedWithTheirReason)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    sim.memory.Set("D", 100, 7);
    Subscriber sub(broker, QStringLiteral("fx/gw/write/result"));
    // X0 is polled too, so that c4 is not turned down merely for naming an unknown variable, as c1
    // is with D200.
    auto host = Start({"--mqtt-writes", "D100", "X0"});
    struct Case {
        QByteArray payload;
        const char *reason;  // a part of the reason given
    };
    // Each payload breaks one rule and meets the others as far as it can. The range in c2, -32768
    // to 65535, takes in a 16-bit word read as signed or unsigned, and 70000 lies outside both.
    // The last payload is 1048576 bytes and is the one counted as too large at the end.
    const Case cases[] = {
        {R"({"id":"c1","device":"D200","value":1})", "not among the variables"},
        {R"({"id":"c2","device":"D100","value":70000})", "from -32768 to 65535"},
        {R"({"id":"c3","device":"D100","value":1.5})", "whole number"},
        {R"({"id":"c4","device":"X0","value":1})", "X0"},
        {R"({"id":"c5","device":"D100:2","value":1})", "one element"},
        {R"({"device":"D100","value":1})", "needs an id"},
        {"not json", "JSON object"},
        {QByteArray(1024 * 1024, 'x'), "bytes; at most"},
    };
    for (const Case &c : cases)
        ASSERT_TRUE(broker.Publish("fx/gw/write", c.payload));
    // Every command is owed one result, also those whose id is missing or cannot be read, so eight
    // payloads must give at least eight messages.
    ASSERT_TRUE(fxtest::WaitFor([&] { return sub.On("fx/gw/write/result").size() >= 8; }, 10000));
    const QVector<Received> results = sub.On("fx/gw/write/result");
    // Matched by reason, not by id or place: the last three payloads have no id to go by, and the
    // order of the results is left open.
    for (const Case &c : cases) {
        const bool found = std::any_of(results.begin(), results.end(), [&](const Received &r) {
            return r.Json().value("outcome") == QLatin1String("refused")
                   && r.Json().value("reason").toString().contains(QLatin1String(c.reason));
        });
        EXPECT_TRUE(found) << c.reason;
    }
    // Several of the refused commands name D100. Its old value shows that none of them was cut
    // down to something valid and written, such as 1.5 to 1.
    EXPECT_EQ(sim.memory.Get("D", 100).value_or(0), 7u);
    const fxtest::HostOutcome end = host->Finish(true);
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(end.err.contains(QStringLiteral("8 refused (2 malformed, 1 too large")))
        << qPrintable(end.err);
}

TEST_F(RealTimeMqtt, WritesAreOffUnlessAsked)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    sim.memory.Set("D", 100, 7);
    Subscriber sub(broker, QStringLiteral("fx/gw/write/result"));
    // Started without --mqtt-writes. The command must still be answered: a sender that got no
    // result could not tell a gateway that does not write from one that is away.
    auto host = Start({"D100"});
    ASSERT_TRUE(broker.Publish("fx/gw/write", R"({"id":"off","device":"D100","value":42})"));
    const QJsonObject r = ResultFor(sub, QStringLiteral("off"));
    EXPECT_EQ(r.value("outcome").toString(), QStringLiteral("refused"));
    EXPECT_TRUE(r.value("reason").toString().contains(QLatin1String("--mqtt-writes")));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(sim.memory.Get("D", 100).value_or(0), 7u);
}

TEST_F(RealTimeMqtt, ACommandStormIsRefusedPastTheQueueAndPollingGoesOn)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    Subscriber sub(broker, QStringLiteral("fx/gw/values/D200"));
    auto host = Start({"--mqtt-writes", "D100", "D200"});
    ASSERT_TRUE(
        sub.WaitFor(QStringLiteral("fx/gw/values/D200"), [](const Received &) { return true; }));
    // One command a line, from s0 to s999, all with the same value. The ids have to differ, or the
    // later ones would be answered as repeats and never press on the queue.
    QByteArray storm;
    for (int i = 0; i < 1000; ++i)
        storm += QByteArray(R"({"id":"s)") + QByteArray::number(i)
                 + R"(","device":"D100","value":5})" + '\n';
    ASSERT_TRUE(broker.PublishLines("fx/gw/write", storm));
    // The reads go on under it.
    sim.memory.Set("D", 200, 99);
    ASSERT_TRUE(sub.WaitFor(
        QStringLiteral("fx/gw/values/D200"),
        [](const Received &r) { return r.Json().value("value") == 99; }, 5000));
    // At least one command of the storm was carried out: the register started without a value set
    // by the test and now holds the 5 they all ask for.
    EXPECT_EQ(sim.memory.Get("D", 100).value_or(0), 5u);
    const fxtest::HostOutcome end = host->Finish(true);
    EXPECT_EQ(end.status, 0);
    const QString errors = end.err;
    // The total takes in the refused commands as well, so it must come to the full 1000 whatever
    // share the queue had room for.
    EXPECT_TRUE(errors.contains(QStringLiteral("1000 received"))) << qPrintable(errors);
    // The space before the 0 matters. Without it a count such as 10 past the queue would contain
    // the text looked for and be mistaken for none.
    EXPECT_FALSE(errors.contains(QStringLiteral(" 0 past the queue"))) << qPrintable(errors);
}

TEST(RealTimeMqttSecurity, AWorldReadablePasswordFileIsRefused)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("password"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("secret\n");
    f.close();
    // 0644 lets every user read the file. That last read bit is the one the message asks to have
    // taken away with chmod o-r.
    chmod(QFile::encodeName(f.fileName()).constData(), 0644);
    // No broker is started for this test: the outcome looked for is the exit with status 2 and the
    // hint, not a failed connection.
    HostProcess host(QStringLiteral(FXHOST_PATH),
                     {"--driver", FX_DRIVER_PATH, "--sim", FXSIM_PATH, "--mqtt",
                      "mqtt://127.0.0.1:1", "--mqtt-user", "u", "--mqtt-password-file",
                      f.fileName(), "D100"});
    const fxtest::HostOutcome o = host.Finish();
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.err.contains(QStringLiteral("chmod o-r"))) << qPrintable(o.err);
}

TEST(RealTimeMqttSecurity, APasswordFromItsFileLogsIn)
{
    PtyController sim;
    MosquittoBroker broker(QStringLiteral("gateway"), QStringLiteral("s3cret"));
    ASSERT_TRUE(sim.ready && broker.ready);
    broker.SetLogin(QStringLiteral("gateway"), QStringLiteral("s3cret"));
    sim.memory.Set("D", 100, 77);
    QTemporaryDir dir;
    // The file is named after its password, so the wrong and the right one lie side by side in the
    // directory. Mode 0600 keeps the check on readable files out of the way. The login that
    // succeeds below also shows that the line end is not taken as part of the password.
    auto passwordFile = [&](const QByteArray &password) {
        QFile f(dir.filePath(QString::fromLatin1(password)));
        f.open(QIODevice::WriteOnly);
        f.write(password + '\n');
        f.close();
        chmod(QFile::encodeName(f.fileName()).constData(), 0600);
        return f.fileName();
    };
    Subscriber sub(broker, QStringLiteral("fx/gw/values/D100"));
    {
        // The inner block ends this process before the next one starts. Both use the same
        // controller line and the same id gw.
        HostProcess wrong(
            QStringLiteral(FXHOST_PATH),
            sim.HostArgs({"--plain", "--mqtt", broker.Url(), "--mqtt-id", "gw", "--mqtt-user",
                          "gateway", "--mqtt-password-file", passwordFile("guess"), "D100"}),
            kLongRunMs);
        EXPECT_TRUE(wrong.WaitForError(QStringLiteral("refused the connection")))
            << qPrintable(wrong.Errors());
    }
    HostProcess right(
        QStringLiteral(FXHOST_PATH),
        sim.HostArgs({"--plain", "--mqtt", broker.Url(), "--mqtt-id", "gw", "--mqtt-user",
                      "gateway", "--mqtt-password-file", passwordFile("s3cret"), "D100"}),
        kLongRunMs);
    ASSERT_TRUE(sub.WaitFor(QStringLiteral("fx/gw/values/D100"), [](const Received &r) {
        return r.Json().value("value") == 77;
    })) << qPrintable(right.Errors());
}

}  // namespace

namespace {

// A CA and a certificate for 127.0.0.1 that it signed, made with openssl
// in `dir`; false when openssl failed.
bool MakeCertificates(const QTemporaryDir &dir)
{
    const QString ca = dir.filePath("ca.pem"), caKey = dir.filePath("ca.key"),
                  key = dir.filePath("server.key"), csr = dir.filePath("server.csr"),
                  cert = dir.filePath("server.pem"), ext = dir.filePath("ext");
    QFile e(ext);
    if (!e.open(QIODevice::WriteOnly))
        return false;
    e.write("subjectAltName=IP:127.0.0.1\n");
    e.close();
    // Used for both keys. With -nodes they are stored unencrypted, so neither openssl nor the
    // broker stops to ask for a pass phrase.
    const QStringList ec {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    const auto run = [](const QStringList &args) {
        return QProcess::execute(QStringLiteral("openssl"), args) == 0;
    };
    // The order is fixed: the last step signs the request from the second with the CA key from the
    // first. The && stops at the first failure, so true means that all the files are there. The
    // extension file is given at the signing, since that is where the certificate's contents are
    // settled.
    return run(QStringList {"req", "-x509"} + ec
               + QStringList {"-keyout", caKey, "-out", ca, "-days", "1", "-subj",
                              "/CN=fx test CA"})
           && run(QStringList {"req"} + ec
                  + QStringList {"-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"})
           && run({"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial",
                   "-out", cert, "-days", "1", "-extfile", ext});
}

TEST(RealTimeMqttSecurity, TlsWithTheBrokersCaAndNotWithoutIt)
{
    QTemporaryDir certs;
    ASSERT_TRUE(MakeCertificates(certs));
    PtyController sim;
    MosquittoBroker broker(QString(), QString(),
                           {"cafile " + certs.filePath("ca.pem"),
                            "certfile " + certs.filePath("server.pem"),
                            "keyfile " + certs.filePath("server.key")});
    ASSERT_TRUE(sim.ready && broker.ready);
    broker.SetCaFile(certs.filePath("ca.pem"));
    sim.memory.Set("D", 100, 55);
    // Written out here to have the mqtts scheme; the port is the one the broker chose.
    const QString url = QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.port);
    Subscriber sub(broker, QStringLiteral("fx/gw/values/D100"));
    {
        // The system's CAs do not know the test's.
        HostProcess untrusted(QStringLiteral(FXHOST_PATH),
                              sim.HostArgs({"--plain", "--mqtt", url, "--mqtt-id", "gw", "D100"}),
                              kLongRunMs);
        // Nothing announces that a connection will not be made, so the run is given a fixed 1500
        // ms and must not have connected by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_FALSE(untrusted.Errors().contains(QStringLiteral("MQTT connected")));
    }
    EXPECT_TRUE(sub.On(QStringLiteral("fx/gw/values/D100")).isEmpty());
    // Differs from the run above only in --mqtt-ca, so the CA is what decides between them.
    HostProcess trusted(QStringLiteral(FXHOST_PATH),
                        sim.HostArgs({"--plain", "--mqtt", url, "--mqtt-id", "gw", "--mqtt-ca",
                                      certs.filePath("ca.pem"), "D100"}),
                        kLongRunMs);
    ASSERT_TRUE(sub.WaitFor(QStringLiteral("fx/gw/values/D100"), [](const Received &r) {
        return r.Json().value("value") == 55;
    })) << qPrintable(trusted.Errors());
}

// The broker stopped, or killed without a word.
class RealTimeMqttOutage : public RealTimeMqtt, public ::testing::WithParamInterface<bool> { };

TEST_P(RealTimeMqttOutage, ChangesMadeWhileTheBrokerIsAwayArriveOnceItIsBack)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    // True for the broker killed, false for the broker stopped in order; everything after that is
    // the same for both.
    const bool kill = GetParam();
    sim.memory.Set("D", 100, 1);
    auto host = Start({"D100"});
    {
        // In a block of its own, so that this subscriber is gone before the broker is taken away.
        Subscriber before(broker, QStringLiteral("fx/gw/values/D100"));
        ASSERT_TRUE(before.WaitFor(QStringLiteral("fx/gw/values/D100"),
                                   [](const Received &r) { return r.Json().value("value") == 1; }));
    }
    if (kill)
        broker.Kill();
    else
        broker.Stop();
    ASSERT_TRUE(host->WaitForError(QStringLiteral("MQTT connection lost")));
    // The client tries again at once, after 1 s and then after 4 s more:
    // the broker is back, and the subscriber on it, between the last two.
    sim.memory.Set("D", 100, 2);
    // At 100 ms a pass, 600 ms make sure that 2 is read before 3 replaces it. Set without a pause,
    // the two could fall between the same two passes and only 3 would be kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    sim.memory.Set("D", 100, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    // It comes back without what it retained.
    broker.Start();
    ASSERT_TRUE(broker.ready);
    Subscriber after(broker, QStringLiteral("fx/gw/#"));
    // Publishes until a probe comes back, which proves that the subscription is in force. Roughly
    // 1500 ms have gone since the loss; with at most 2000 more here, this still ends ahead of the
    // client's next try at about 5 s.
    ASSERT_TRUE(fxtest::WaitFor(
        [&] {
            broker.Publish("fx/gw/probe", "p");
            return !after.On(QStringLiteral("fx/gw/probe")).isEmpty();
        },
        2000));
    // The one line counted is from the first connection. Had fxhost come back already, the kept
    // changes might have gone out before the subscriber was there, and the order checked below
    // would mean nothing.
    ASSERT_EQ(host->Errors().count(QStringLiteral("MQTT connected")), 1)
        << "reconnected before the subscriber was there";
    // Waits for the second occurrence, as the text of the first connection is still in the output.
    ASSERT_TRUE(host->WaitForError(QStringLiteral("MQTT connected"), 2));
    ASSERT_TRUE(after.WaitFor(QStringLiteral("fx/gw/values/D100"),
                              [](const Received &r) { return r.Json().value("value") == 3; }));
    // In order, each change once; after them the value as it is now, as
    // on every connect.
    QVector<int> seen;
    QStringList times;
    for (const Received &r : after.On(QStringLiteral("fx/gw/values/D100"))) {
        seen << r.Json().value("value").toInt();
        times << r.Json().value("ts").toString();
    }
    ASSERT_GE(seen.size(), 2);
    // Starts with 2: the 1 was delivered before the outage and may not be sent again. What follows
    // the first two can only repeat the current value, 3.
    EXPECT_EQ(seen.mid(0, 2), (QVector<int> {2, 3}));
    for (int i = 2; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], 3);
    // removeDuplicates returns how many entries it took out. 0 means that every message had a time
    // of its own, so a repeated 3 is a new report and not one message delivered twice.
    EXPECT_EQ(times.removeDuplicates(), 0);
    // The link did not change, yet the broker that forgot it is told again.
    EXPECT_TRUE(after.WaitFor(QStringLiteral("fx/gw/link"), [](const Received &r) {
        return r.Json().value("state") == QLatin1String("connected");
    }));
    EXPECT_TRUE(after.WaitFor(QStringLiteral("fx/gw/status"),
                              [](const Received &r) { return r.payload == "online"; }));
}

// Bool() runs the test twice, with false for Stop and true for Kill.
INSTANTIATE_TEST_SUITE_P(RealTimeStoppedOrKilled, RealTimeMqttOutage, ::testing::Bool());

TEST_F(RealTimeMqtt, ABrokerThatStallsHoldsUpNeitherThePollingNorTheChanges)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    sim.memory.Set("D", 100, 0);
    Subscriber sub(broker, QStringLiteral("fx/gw/values/D100"));
    auto host = Start({"D100"});
    ASSERT_TRUE(sub.WaitFor(QStringLiteral("fx/gw/values/D100"),
                            [](const Received &r) { return r.Json().value("value") == 0; }));
    broker.Pause(true);
    // Only lines printed from here on count, as fxhost has been printing since its start.
    const int linesBefore = host->Output().count(QLatin1Char('\n'));
    for (int v = 1; v <= 10; ++v) {
        // Ten values, each held for 200 ms or about two passes, so that normally each is read at
        // least once before the next.
        sim.memory.Set("D", 100, uint32_t(v));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The plain lines come at each refresh (100 ms) while the broker sleeps.
    host->WaitUntil([] { return false; }, 200);
    // The wait just above has a condition that never holds, so it lasts its full 200 ms. Some 2 s
    // at 100 ms a line would give about 20 lines; 5 are enough to show that polling did not stop
    // with the broker, even on a slow machine.
    EXPECT_GE(host->Output().count(QLatin1Char('\n')) - linesBefore, 5);
    broker.Pause(false);
    ASSERT_TRUE(sub.WaitFor(QStringLiteral("fx/gw/values/D100"),
                            [](const Received &r) { return r.Json().value("value") == 10; }));
    // Each change once, in order (a QoS 1 repeat would show twice). A
    // loaded machine may let a refresh pass two changes: never more.
    QVector<int> seen;
    for (const Received &r : sub.On(QStringLiteral("fx/gw/values/D100")))
        seen << r.Json().value("value").toInt();
    // The 0 from before the pause is in the list too, so a run that catches every change gives 11
    // entries. Six leave room for five changes missed between passes.
    ASSERT_GE(seen.size(), 6) << seen.size();
    // Strictly greater catches both errors at once: a repeat gives an equal neighbour, a change
    // out of order a smaller one.
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i], seen[i - 1]) << i;
}

}  // namespace

namespace {

TEST_F(RealTimeMqtt, WithAQueueDirectoryWhatWaitsOutlivesARestartOfFxhost)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    QTemporaryDir queue;
    sim.memory.Set("D", 100, 1);
    // Both runs get the same arguments. The directory is made outside their blocks, because
    // QTemporaryDir deletes it when it goes out of scope and the second run must find what the
    // first left.
    const QStringList args {"--mqtt-queue", queue.path(), "D100"};
    {
        auto host = Start(args);
        {
            Subscriber before(broker, QStringLiteral("fx/gw/values/D100"));
            ASSERT_TRUE(before.WaitFor(QStringLiteral("fx/gw/values/D100"), [](const Received &r) {
                return r.Json().value("value") == 1;
            }));
        }
        broker.Stop();
        ASSERT_TRUE(host->WaitForError(QStringLiteral("MQTT connection lost")));
        sim.memory.Set("D", 100, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        sim.memory.Set("D", 100, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // An orderly end while the broker is still away: 2 and 3 cannot have been delivered and
        // must be in the directory when the process is gone.
        const fxtest::HostOutcome end = host->Finish(true);
        EXPECT_EQ(end.status, 0) << qPrintable(end.err);
    }
    broker.Start();
    ASSERT_TRUE(broker.ready);
    Subscriber after(broker, QStringLiteral("fx/gw/values/D100"));
    // This subscriber listens to the value topic alone, so the probe has to go there. Its payload
    // is an empty object without a value, which lets the count below leave it out.
    ASSERT_TRUE(fxtest::WaitFor(
        [&] {
            broker.Publish("fx/gw/values/D100", "{}");
            return !after.On(QStringLiteral("fx/gw/values/D100")).isEmpty();
        },
        2000));
    // Only now, with the subscription proven, may fxhost start: it sends what it kept as soon as
    // it is connected.
    auto host = Start(args);
    EXPECT_TRUE(host->Errors().contains(QStringLiteral("wait in"))) << qPrintable(host->Errors());
    QVector<int> seen;
    fxtest::WaitFor(
        [&] {
            // On returns everything received so far, so the list is built afresh at each try;
            // adding to it would count the same messages again.
            seen.clear();
            for (const Received &r : after.On(QStringLiteral("fx/gw/values/D100"))) {
                if (r.Json().contains("value"))
                    seen << r.Json().value("value").toInt();
            }
            // Three are expected: the kept 2 and 3, then 3 once more, because the controller still
            // holds it when the new run reads it for the first time.
            return seen.size() >= 3;
        },
        10000);
    // What the last run kept, in order, then the new run's first report.
    EXPECT_EQ(seen.mid(0, 3), (QVector<int> {2, 3, 3})) << seen.size();
}

}  // namespace

namespace {

TEST_F(RealTimeMqtt, WithAQueueDirectoryARepeatAfterARestartIsNotWrittenAgain)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    QTemporaryDir queue;
    sim.memory.Set("D", 100, 7);
    const QStringList args {"--mqtt-writes", "--mqtt-queue", queue.path(), "D100"};
    // Lives through both runs of fxhost, so the results of the first still count when a later one
    // is asked for by number.
    Subscriber sub(broker, QStringLiteral("fx/gw/write/result"));
    QJsonObject first;
    {
        auto host = Start(args);
        ASSERT_TRUE(broker.Publish("fx/gw/write", R"({"id":"r1","device":"D100","value":42})"));
        first = ResultFor(sub, QStringLiteral("r1"));
        ASSERT_EQ(first.value("readBack").toInt(), 42);
        EXPECT_EQ(host->Finish(true).status, 0);
    }
    sim.memory.Set("D", 100, 7);
    auto host = Start(args);
    ASSERT_TRUE(broker.Publish("fx/gw/write", R"({"id":"r1","device":"D100","value":42})"));
    // Equal down to the time stamp, though the process that made the first answer is gone: the
    // answer was kept in the queue directory along with its id.
    EXPECT_EQ(ResultFor(sub, QStringLiteral("r1"), 2), first);
    // A new id is written as usual.
    ASSERT_TRUE(broker.Publish("fx/gw/write", R"({"id":"r2","device":"D100","value":43})"));
    EXPECT_EQ(ResultFor(sub, QStringLiteral("r2")).value("readBack").toInt(), 43);
    // Put back to 7 because r2 has just written 43. The third r1 also shows that an id is still
    // known after a later one was carried out, not only while it is the last.
    sim.memory.Set("D", 100, 7);
    ASSERT_TRUE(broker.Publish("fx/gw/write", R"({"id":"r1","device":"D100","value":42})"));
    EXPECT_EQ(ResultFor(sub, QStringLiteral("r1"), 3), first);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(sim.memory.Get("D", 100).value_or(0), 7u);
}

}  // namespace

namespace {

TEST_F(RealTimeMqtt, RunsBesideTheWebView)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    sim.memory.Set("D", 100, 5);
    Subscriber sub(broker, QStringLiteral("fx/gw/#"));
    // Port 0 lets the system pick a free one, so tests that run side by side do not collide.
    // fxhost tells the port it got in its error output.
    auto host = Start({"--http", "127.0.0.1:0", "--mqtt-writes", "D100"});
    // Checked at once, without a wait of its own: Start returns on the connection to the broker,
    // so the web view has to be announced before that.
    EXPECT_TRUE(host->Errors().contains(QStringLiteral("web view on http://127.0.0.1:")))
        << qPrintable(host->Errors());
    ASSERT_TRUE(sub.WaitFor(QStringLiteral("fx/gw/values/D100"),
                            [](const Received &r) { return r.Json().value("value") == 5; }));
    ASSERT_TRUE(broker.Publish("fx/gw/write", R"({"id":"b1","device":"D100","value":6})"));
    EXPECT_EQ(ResultFor(sub, QStringLiteral("b1")).value("readBack").toInt(), 6);
}

}  // namespace

namespace {

TEST_F(RealTimeMqtt, ABrokerNotUpYetIsToldAndTriedAgain)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    // The fixture has already started the broker, so it is taken down first. Its address is still
    // the one given to fxhost, and it has to be found there again later.
    broker.Stop();
    sim.memory.Set("D", 100, 9);
    // Not through Start, which would wait for a connection that cannot come yet.
    HostProcess host(QStringLiteral(FXHOST_PATH), Args({"D100"}, broker), kLongRunMs);
    ASSERT_TRUE(host.WaitForError(QStringLiteral("MQTT broker not reached")))
        << qPrintable(host.Errors());
    broker.Start();
    ASSERT_TRUE(broker.ready);
    Subscriber sub(broker, QStringLiteral("fx/gw/values/D100"));
    ASSERT_TRUE(host.WaitForError(QStringLiteral("MQTT connected")));
    EXPECT_TRUE(sub.WaitFor(QStringLiteral("fx/gw/values/D100"),
                            [](const Received &r) { return r.Json().value("value") == 9; }));
    // Told once for the whole time the broker was away, however many tries were made meanwhile.
    EXPECT_EQ(host.Errors().count(QStringLiteral("MQTT broker not reached")), 1);
}

}  // namespace

// Under a service manager a gateway is ready once its line is open and the
// broker took its connection; a broker that is away delays READY by a bound,
// and then the start goes on, keeping what waits for the broker.
TEST(RealTimeMqttService, IsReadyOnceTheBrokerTookItOrAfterABoundWithout)
{
    for (const bool brokerUp : {true, false}) {
        PtyController sim;
        ASSERT_TRUE(sim.ready);
        std::unique_ptr<MosquittoBroker> broker;
        // For the round without a broker: a port that was just free, where nothing is expected to
        // answer.
        QString url = QStringLiteral("mqtt://127.0.0.1:%1").arg(fxtest::FreeLoopbackPort());
        if (brokerUp) {
            broker = std::make_unique<MosquittoBroker>();
            ASSERT_TRUE(broker->ready);
            url = broker->Url();
        }
        fxtest::NotifySocket manager(false);
        ASSERT_TRUE(manager.Ready());
        // The child process takes over the environment as it is when it starts, so the variable is
        // set just before and removed right after. Left in place, it would reach every process
        // started later from this one.
        qputenv("NOTIFY_SOCKET", manager.Name());
        HostProcess host(
            QStringLiteral(FXHOST_PATH),
            sim.HostArgs({"--plain", "--interval", "100", "--mqtt", url, "--mqtt-id", "gw", "D0"}),
            kLongRunMs);
        qunsetenv("NOTIFY_SOCKET");
        // Taken after the process was launched, so the time measured is a little shorter than what
        // fxhost itself has spent.
        const auto start = std::chrono::steady_clock::now();
        QByteArray m;
        ASSERT_TRUE(manager.WaitFor(
            [&m](const QByteArray &n) {
                m = n;
                return n.startsWith("READY=1");
            },
            20000))
            << qPrintable(host.Errors());
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        // The message is compared whole, state and status text together; the wait above only picks
        // it by its beginning. The path is that of this round's pseudo-terminal.
        const QByteArray line = "READY=1\nSTATUS=line open: " + sim.path.toUtf8();
        if (brokerUp) {
            EXPECT_EQ(m, line + "; broker connected");
            // The two limits leave a gap, below 8000 with a broker and at least 9000 without, so
            // that a start that sat out the bound cannot pass for one that did not. The 20000
            // allowed above covers both.
            EXPECT_LT(waited, 8000);
        } else {
            EXPECT_EQ(m, line + "; broker not reached yet, what waits for it is kept");
            EXPECT_GE(waited, 9000);
        }
        EXPECT_TRUE(host.Finish(true).ended);
    }
}

// With --http beside --mqtt, a scrape of /metrics tells the broker link and
// what was published; when the broker stops, the link and the queue show it.
TEST_F(RealTimeMqtt, MetricsTellTheBrokerLinkAndWhatWaitsForIt)
{
    ASSERT_TRUE(sim.ready && broker.ready);
    auto host = Start({"--http", "127.0.0.1:0", "D100"});
    QRegularExpressionMatch m;
    // The match is made anew at each try, as the line may not be complete yet, and the last one is
    // kept in m for the port.
    ASSERT_TRUE(host->WaitUntil([&] {
        m = QRegularExpression(QStringLiteral("web view on http://127.0.0.1:(\\d+)/"))
                .match(host->Errors());
        return m.hasMatch();
    }));
    const int port = m.captured(1).toInt();
    // The line break before the name and the space after it make sure that a sample line is found,
    // not a comment line or a longer name. For fxhost_mqtt_connected, 21 characters, the number
    // starts 23 after the line break: the break, the name and the space. A missing series gives
    // -1, so it is never taken for a 0.
    const auto sample = [&](const std::string &series) {
        const std::string text = fxtest::LocalGet(port, "/metrics");
        const size_t at = text.find("\n" + series + " ");
        return at == std::string::npos
                   ? -1.0
                   : std::strtod(text.c_str() + at + series.size() + 2, nullptr);
    };
    EXPECT_TRUE(fxtest::WaitFor([&] { return sample("fxhost_mqtt_published_total") > 0; }, 10000));
    EXPECT_EQ(sample("fxhost_mqtt_connected"), 1);
    broker.Stop();
    // Waited for, since fxhost notices the loss only some time after the broker stopped. A series
    // that vanished would read -1 and not end the wait.
    EXPECT_TRUE(fxtest::WaitFor([&] { return sample("fxhost_mqtt_connected") == 0; }, 10000));
    sim.memory.Set("D", 100, 4321);  // a change to keep while the broker is away
    // No --mqtt-queue is given, so what waits is counted under memory. The label belongs to the
    // series name and must be written exactly as it is in the scrape.
    EXPECT_TRUE(fxtest::WaitFor(
        [&] { return sample("fxhost_mqtt_waiting_messages{where=\"memory\"}") > 0; }, 10000));
}

// SPDX-License-Identifier: MIT
// The web view's parts on their own: the Host guard and the write rules as
// tables, the body of a write, the trend's bounded history, the frame log
// against the trace, the turnaround's p99 and histogram, and the options.
#include "host/driver/completion.h"
#include "host/exchange/linestats.h"
#include "host/input/options.h"
#include "host/views/trace.h"
#include "host/web/framelog.h"
#include "host/web/trend.h"
#include "host/web/webrules.h"
#include "host/web/webwrites.h"

#include <QJsonArray>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace fxhost;

namespace {

TEST(WebRules, LoopbackHosts)
{
    struct Case {
        const char *host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.8.9.10", true},
        {"localhost", true},
        {"LocalHost", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        {"0.0.0.0", false},
        {"192.168.1.5", false},
        {"::", false},
        {"128.0.0.1", false},
        {"localhost.evil", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsLoopbackHost(QLatin1String(c.host)), c.loopback) << c.host;
}

TEST(WebRules, HostHeaderGuard)
{
    const QStringList loop = AcceptedHosts(QStringLiteral("127.0.0.1"), 8080, {});
    const QStringList wide = AcceptedHosts(QStringLiteral("192.0.2.5"), 8080,
                                           {QStringLiteral("panel.local")});
    struct Case {
        const char *host;
        bool onLoopback;
        bool onWide;
    } cases[] = {
        {"127.0.0.1:8080", true, false},
        {"localhost:8080", true, false},
        {"LOCALHOST:8080", true, false},
        {"[::1]:8080", true, false},
        {"127.0.0.1:8081", false, false},
        {"127.0.0.1", false, false},
        {"evil.example:8080", false, false},
        {"", false, false},
        {"192.0.2.5:8080", false, true},
        {"panel.local:8080", false, true},
        {"Panel.Local:8080", false, true},
        {"panel.local:80", false, false},
        {"attacker.panel.local:8080", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HostAccepted(c.host, loop), c.onLoopback) << c.host;
        EXPECT_EQ(HostAccepted(c.host, wide), c.onWide) << c.host;
    }
}

// The address the start line prints must be answered, and on port 80 the
// bare names a browser sends; nothing beside them.
TEST(WebRules, HostHeaderGuardOnTheBoundAddressAndPort80)
{
    const QStringList second = AcceptedHosts(QStringLiteral("127.0.0.2"), 8080, {});
    const QStringList loop80 = AcceptedHosts(QStringLiteral("127.0.0.1"), 80,
                                             {QStringLiteral("panel.local")});
    const QStringList wide80 = AcceptedHosts(QStringLiteral("192.0.2.5"), 80,
                                             {QStringLiteral("panel.local")});
    struct Case {
        const char *host;
        bool onSecond;
        bool onLoop80;
        bool onWide80;
    } cases[] = {
        {"127.0.0.2:8080", true, false, false},
        {"127.0.0.1:8080", true, false, false},
        {"localhost:8080", true, false, false},
        {"127.0.0.2", false, false, false},
        {"127.0.0.2:8081", false, false, false},
        {"127.0.0.3:8080", false, false, false},
        {"127.0.0.1", false, true, false},
        {"127.0.0.1:80", false, true, false},
        {"localhost", false, true, false},
        {"LocalHost:80", false, true, false},
        {"[::1]", false, true, false},
        {"[::1]:80", false, true, false},
        {"panel.local", false, true, true},
        {"panel.local:80", false, true, true},
        {"192.0.2.5", false, false, true},
        {"192.0.2.5:80", false, false, true},
        {"192.0.2.5:8080", false, false, false},
        {"evil.example", false, false, false},
        {"evil.example:80", false, false, false},
        {"::1", false, false, false},
        {"127.0.0.1:", false, false, false},
        {"127.0.0.1:80:80", false, false, false},
        {"127.0.0.1:080", false, false, false},
        {" 127.0.0.1", false, false, false},
        {"127.0.0.1 ", false, false, false},
        {"127.0.0.1, 127.0.0.1", false, false, false},
        {"", false, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HostAccepted(c.host, second), c.onSecond) << c.host;
        EXPECT_EQ(HostAccepted(c.host, loop80), c.onLoop80) << c.host;
        EXPECT_EQ(HostAccepted(c.host, wide80), c.onWide80) << c.host;
    }
}

TEST(WebRules, WritesNeedTheFlagTheOriginJsonAndTheToken)
{
    const WritePolicy off {false, QString()};
    const WritePolicy on {true, QString()};
    const WritePolicy token {true, QStringLiteral("s3cret")};
    const std::string host = "127.0.0.1:8080";
    const std::string origin = "http://127.0.0.1:8080";
    const std::string json = "application/json";
    struct Case {
        const char *what;
        WritePolicy policy;
        WriteAsk ask;
        int status;
    } cases[] = {
        {"off", off, {host, origin, "same-origin", json, ""}, 403},
        {"allowed", on, {host, origin, "same-origin", json, ""}, 0},
        {"not from a browser, same origin", on, {host, origin, "", json, ""}, 0},
        {"charset", on, {host, origin, "", "application/json; charset=utf-8", ""}, 0},
        {"no origin", on, {host, "", "", json, ""}, 403},
        {"other origin", on, {host, "http://evil.example", "cross-site", json, ""}, 403},
        {"other port", on, {host, "http://127.0.0.1:9090", "", json, ""}, 403},
        {"https origin", on, {host, "https://127.0.0.1:8080", "", json, ""}, 403},
        {"cross-site fetch", on, {host, origin, "cross-site", json, ""}, 403},
        {"form", on, {host, origin, "", "application/x-www-form-urlencoded", ""}, 415},
        {"text", on, {host, origin, "", "text/plain", ""}, 415},
        {"token missing", token, {host, origin, "", json, ""}, 401},
        {"token wrong", token, {host, origin, "", json, "Bearer s3cres"}, 401},
        {"token longer", token, {host, origin, "", json, "Bearer s3cret2"}, 401},
        {"token not bearer", token, {host, origin, "", json, "Basic s3cret"}, 401},
        {"token right", token, {host, origin, "", json, "Bearer s3cret"}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JudgeWrite(c.policy, c.ask).httpStatus, c.status) << c.what;
}

// Any spelling of the scheme is Bearer; the token itself must match to the
// byte, no shorter and no longer.
// A page on another port of this machine is another site's page too.
TEST(WebRules, ReadsFromAnotherPageAreTold)
{
    const std::string host = "127.0.0.1:8080";
    const struct {
        const char *origin;
        const char *secFetchSite;
        bool another;
    } cases[] = {
        {"", "", false},  // curl, the page's own EventSource
        {"http://127.0.0.1:8080", "same-origin", false},
        {"", "same-origin", false},
        {"", "none", false},  // typed into the address bar
        {"http://127.0.0.1:9090", "", true},
        {"http://127.0.0.1:9090", "same-site", true},
        {"http://evil.example", "cross-site", true},
        {"null", "", true},
        {"https://127.0.0.1:8080", "", true},
        {"", "cross-site", true},
        {"", "same-site", true},
        {"http://127.0.0.1:8080", "cross-site", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FromAnotherPage(host, c.origin, c.secFetchSite), c.another)
            << c.origin << " " << c.secFetchSite;
}

TEST(WebRules, BearerInAnyCaseWithTheWholeToken)
{
    const WritePolicy token {true, QStringLiteral("s3cret")};
    const std::string host = "127.0.0.1:8080";
    struct Case {
        const char *authorization;
        int status;
    } cases[] = {
        {"Bearer s3cret", 0},    {"bearer s3cret", 0},    {"BEARER s3cret", 0},
        {"bEaReR s3cret", 0},    {"Bearer S3CRET", 401},  {"Bearer s3cre", 401},
        {"Bearer s", 401},       {"Bearer s3cret ", 401}, {"Bearer s3cretX", 401},
        {"Bearer ", 401},        {"Bearer", 401},         {"bearer", 401},
        {"Bearers3cret", 401},   {"Bearer\ts3cret", 401}, {"Bearer  s3cret", 401},
        {"XBearer s3cret", 401}, {"Bear s3cret", 401},    {"", 401},
    };
    for (const Case &c : cases) {
        const WriteAsk ask {host, "http://" + host, "", "application/json", c.authorization};
        EXPECT_EQ(JudgeWrite(token, ask).httpStatus, c.status) << c.authorization;
    }
}

TEST(WebRules, WritesBeyondLoopbackNeedAToken)
{
    struct Case {
        const char *host;
        bool writes;
        const char *token;
        bool starts;
    } cases[] = {
        {"127.0.0.1", true, "", true}, {"localhost", true, "", true},  {"::1", true, "", true},
        {"0.0.0.0", true, "", false},  {"192.0.2.5", true, "", false}, {"0.0.0.0", true, "t", true},
        {"0.0.0.0", false, "", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            CheckWebSettings(QLatin1String(c.host), c.writes, QLatin1String(c.token)).isEmpty(),
            c.starts)
            << c.host << " " << c.token;
}

TEST(WebRules, TokenFromItsFile)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("  abc123  \nsecond line\n");
    file.close();
    QString error;
    EXPECT_EQ(ReadToken(file.fileName(), &error), QStringLiteral("abc123"));
    EXPECT_TRUE(error.isEmpty());
    QTemporaryFile empty;
    ASSERT_TRUE(empty.open());
    empty.close();
    EXPECT_TRUE(ReadToken(empty.fileName(), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("no token"))) << qPrintable(error);
    EXPECT_TRUE(ReadToken(QStringLiteral("/nonexistent/token"), &error).isEmpty());
}

// A token the page could never send is refused as the run starts, not
// found out at the first write.
TEST(WebRules, TokenOfVisibleAsciiOnly)
{
    struct Case {
        const char *what;
        QByteArray line;
        const char *token;  // nullptr: refused
    } cases[] = {
        {"every visible byte", "!~azAZ09\"#%&'()*+,-./:;<=>?@[\\]^_`{|}\n",
         "!~azAZ09\"#%&'()*+,-./:;<=>?@[\\]^_`{|}"},
        {"tab around", "\tabc\t\n", "abc"},
        {"space inside", "ab cd\n", nullptr},
        {"tab inside", "ab\tcd\n", nullptr},
        {"NUL inside", QByteArray("ab\0cd\n", 6), nullptr},
        {"NUL at the end", QByteArray("abcd\0\n", 6), nullptr},
        {"DEL", "abc\x7f\n", nullptr},
        {"control", "abc\x01\n", nullptr},
        {"UTF-8", "caf\xc3\xa9\n", nullptr},
        {"broken UTF-8", "abc\xff\n", nullptr},
        {"Latin-1 no-break space", "abc\xa0\n", nullptr},
    };
    for (const Case &c : cases) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        file.write(c.line);
        file.close();
        QString error;
        const QString token = ReadToken(file.fileName(), &error);
        if (c.token) {
            EXPECT_EQ(token, QLatin1String(c.token)) << c.what;
            EXPECT_TRUE(error.isEmpty()) << c.what << " " << qPrintable(error);
        } else {
            EXPECT_TRUE(token.isEmpty()) << c.what << " " << qPrintable(token);
            EXPECT_TRUE(error.contains(QStringLiteral("visible ASCII")))
                << c.what << " " << qPrintable(error);
        }
    }
}

TEST(WebWrites, BodyOfAWrite)
{
    struct Case {
        const char *body;
        bool ok;
        const char *device;
        qint64 value;
    } cases[] = {
        {R"({"device":"D100","value":1234})", true, "D100", 1234},
        {R"({"device":"D100","value":-1})", true, "D100", -1},
        {R"({"device":"M5","value":1})", true, "M5", 1},
        {R"({"device":"D100","value":"0x10"})", true, "D100", 16},
        {R"({"device":"32CV200","value":70000})", true, "32CV200", 70000},
        {R"({"device":"D100","value":1.5})", false, "", 0},
        {R"({"device":"D100"})", false, "", 0},
        {R"({"value":1})", false, "", 0},
        {R"({"device":5,"value":1})", false, "", 0},
        {R"([1,2])", false, "", 0},
        {"not json", false, "", 0},
        {"", false, "", 0},
        {R"({"device":"D100:2","value":1})", false, "", 0},
    };
    for (const Case &c : cases) {
        WriteText w;
        QString error;
        ASSERT_EQ(ParseWriteRequest(QByteArray(c.body), &w, &error), c.ok) << c.body;
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty()) << c.body;
            continue;
        }
        EXPECT_EQ(w.device.text, QLatin1String(c.device)) << c.body;
        EXPECT_EQ(w.value, c.value) << c.body;
    }
}

namespace {

// The driver's side of a web write: every address is good, every write is
// queued, and what was asked for is kept.
struct FakeWriteDriver {
    static int writes;
    static QString CheckAddr(QString, QString, int *value, int, int, int)
    {
        *value = 0;
        return QString();
    }
    static int AddrToInt(QString, QString address) { return address.toInt(); }
    static int SetRegister(const QString &, int, int, const QByteArray &, int)
    {
        ++writes;
        return 1;
    }
    static DriverApi Api()
    {
        DriverApi api;
        api.checkAddrCorrect = &CheckAddr;
        api.addrStringToInt = &AddrToInt;
        api.setRegisterData = &SetRegister;
        return api;
    }
};
int FakeWriteDriver::writes = 0;

}  // namespace

// A completion noted before a write went to the driver (a write of before,
// given up or finished late) is none of its own: the write is answered by
// the completion that comes after it, whatever came before.
TEST(WebWrites, ACompletionFromBeforeAWriteNeverAnswersIt)
{
    const DriverApi api = FakeWriteDriver::Api();
    for (int stale : {FX3U_STATUS_FINISHED, FX3U_STATUS_GIVEN_UP}) {
        TakeCompletions();
        FakeWriteDriver::writes = 0;
        WebWrites writes(api, 0);
        WebWriteAnswer answer;
        std::thread server(
            [&] { answer = writes.Submit(R"({"device":"D100","value":7})", 20000); });
        NoteCompletion(0, 0, 0, stale);
        // The exchange thread serves until the driver has the write.
        for (int i = 0; i < 1000000 && FakeWriteDriver::writes == 0; ++i) {
            writes.Serve();
            std::this_thread::yield();
        }
        ASSERT_EQ(FakeWriteDriver::writes, 1) << stale;
        writes.Serve();
        writes.Serve();
        const int own = stale == FX3U_STATUS_FINISHED ? FX3U_STATUS_GIVEN_UP : FX3U_STATUS_FINISHED;
        NoteCompletion(0, 0, 0, own);
        writes.Serve();
        server.join();
        EXPECT_EQ(answer.body.value(QStringLiteral("status")).toInt(), own) << stale;
        EXPECT_EQ(answer.body.value(QStringLiteral("outcome")).toString(),
                  own == FX3U_STATUS_FINISHED ? QStringLiteral("finished")
                                              : QStringLiteral("given-up"))
            << stale;
        EXPECT_EQ(FakeWriteDriver::writes, 1);
    }
}

TEST(Trend, CapacityCoversTenMinutesWithinTheBound)
{
    struct Case {
        int intervalMs;
        int capacity;
    } cases[] = {{500, 1200}, {100, 6000}, {10, 6000}, {250, 2400}, {60000, 10}, {700, 858}};
    for (const Case &c : cases)
        EXPECT_EQ(TrendHistory(c.intervalMs).Capacity(), c.capacity) << c.intervalMs;
}

TEST(Trend, RingKeepsTheLatestAndDropsTheOldest)
{
    TrendHistory trend(60000);  // ten points
    trend.SetSeries({QStringLiteral("D0"), QStringLiteral("D1")});
    for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(trend.Add(qint64(i) * 60000, {double(i), i % 3 == 0 ? NAN : -double(i)}));
    EXPECT_EQ(trend.Size(), 10);
    const QJsonObject json = trend.Json();
    const QJsonArray t = json.value(QStringLiteral("t")).toArray();
    const QJsonArray d0 = json.value(QStringLiteral("values")).toArray().at(0).toArray();
    const QJsonArray d1 = json.value(QStringLiteral("values")).toArray().at(1).toArray();
    ASSERT_EQ(t.size(), 10);
    for (int k = 0; k < 10; ++k) {
        const int i = 15 + k;
        EXPECT_EQ(t.at(k).toDouble(), double(i) * 60000);
        EXPECT_EQ(d0.at(k).toDouble(), double(i));
        if (i % 3 == 0) {
            EXPECT_TRUE(d1.at(k).isNull()) << i;
        } else {
            EXPECT_EQ(d1.at(k).toDouble(), -double(i));
        }
    }
}

TEST(Trend, SamplesTooCloseAreLeftOutAndSeriesAreBounded)
{
    TrendHistory trend(10);  // sampled every 100 ms at the most
    QStringList names;
    for (int i = 0; i < 100; ++i)
        names << QStringLiteral("D%1").arg(i);
    trend.SetSeries(names);
    EXPECT_EQ(trend.SeriesCount(), TrendHistory::kMaxSeries);
    EXPECT_TRUE(trend.Add(1000, {}));
    EXPECT_FALSE(trend.Add(1010, {}));
    EXPECT_FALSE(trend.Add(1070, {}));
    EXPECT_TRUE(trend.Add(1080, {}));
    EXPECT_EQ(trend.Size(), 2);
}

// What the frame log makes of every kind of frame is what --trace prints.
TEST(FrameLogTest, SameLinesAsTheTrace)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    FILE *out = fdopen(dup(file.handle()), "w");
    ASSERT_NE(out, nullptr);
    FrameTrace trace(out, 1000);
    FrameLog log(1000, 9600);
    FrameObservers both;
    both.Add(&trace);
    both.Add(&log);
    both.Sent(2500, QByteArray("\x02"
                               "E00\x03",
                               5));
    both.Received(9000, 8000,
                  QByteArray("\x02"
                             "00\x03"
                             "63",
                             6),
                  6, 1);
    both.Received(300000, 300000, QByteArray(), 8, 41);
    both.Discarded(400000, 390000, QByteArray("\x15", 1));
    both.Noted(1500000, 1400000, QByteArray("\x06", 1), QStringLiteral("speed switch"));
    both.RateChanged(1600000, 115200);
    std::fclose(out);
    QFile read(file.fileName());
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(read.readAll()).split('\n', Qt::SkipEmptyParts);
    const QVector<LoggedFrame> frames = log.Since(0);
    ASSERT_EQ(frames.size(), lines.size());
    for (int i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].text, lines[i]);
        EXPECT_EQ(frames[i].number, i + 1);
    }
    EXPECT_EQ(log.Baud(), 115200);
    EXPECT_EQ(log.Since(3).size(), 2);
    EXPECT_EQ(log.Since(5).size(), 0);
}

TEST(FrameLogTest, KeepsTheLastTwoHundred)
{
    FrameLog log(0, 9600);
    for (int i = 0; i < 450; ++i)
        log.Sent(i, QByteArray::number(i));
    const QVector<LoggedFrame> frames = log.Since(0);
    ASSERT_EQ(frames.size(), FrameLog::kKept);
    EXPECT_EQ(frames.first().number, 251);
    EXPECT_EQ(frames.last().number, 450);
    EXPECT_TRUE(frames.last().text.contains(QStringLiteral("34 34 39  449")))
        << qPrintable(frames.last().text);
    EXPECT_EQ(log.Since(440).size(), 10);
}

TEST(TurnaroundFigures, P99AndHistogram)
{
    Turnarounds t;
    EXPECT_EQ(t.QuantileUs(0.99), 0);
    EXPECT_TRUE(t.Bins(12).empty());
    for (int us = 1000; us <= 100000; us += 1000)  // 1 ms to 100 ms, a hundred samples
        t.Add(us);
    // Buckets are 1 % wide: each of these samples has one of its own.
    EXPECT_EQ(t.QuantileUs(0.5), t.MedianUs());
    EXPECT_EQ(t.QuantileUs(0.5), 50000);
    EXPECT_EQ(t.QuantileUs(0.99), 99000);
    EXPECT_EQ(t.QuantileUs(1.0), 100000);
    EXPECT_EQ(t.QuantileUs(0.0), 1000);
    const std::vector<Turnarounds::Bin> bins = t.Bins(10);
    ASSERT_EQ(bins.size(), 10u);
    EXPECT_EQ(bins.front().fromUs, 1000);
    EXPECT_EQ(bins.back().toUs, 100000);
    qint64 total = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
        total += bins[i].count;
        if (i > 0) {
            EXPECT_EQ(bins[i].fromUs, bins[i - 1].toUs);
        }
    }
    EXPECT_EQ(total, 100);
    // Ranges of equal ratio: the first (1.0-1.58 ms) holds only the 1 ms one,
    // the last (63-100 ms) the 37 from 64 ms on.
    EXPECT_EQ(bins.front().count, 1);
    EXPECT_EQ(bins.back().count, 37);
}

ParseOutcome Parse(const QStringList &args, HostOptions *o, QString *text)
{
    return ParseOptions(QStringList {QStringLiteral("fxhost")} + args, o, text);
}

TEST(WebOptions, HttpPlaceAndItsCompanions)
{
    struct Case {
        QStringList args;
        bool ok;
        const char *host;
        int port;
    } cases[] = {
        {{"--http", "8080", "D0"}, true, "127.0.0.1", 8080},
        {{"--http", "127.0.0.1:0", "D0"}, true, "127.0.0.1", 0},
        {{"--http", "0.0.0.0:8080", "--http-writes", "--http-token", "f", "D0"},
         true,
         "0.0.0.0",
         8080},
        {{"--http", "[::1]:9000", "D0"}, true, "::1", 9000},
        {{"--http", "8080", "--http-allow-host", "panel", "D0"}, true, "127.0.0.1", 8080},
        {{"--http", "70000", "D0"}, false, "", 0},
        {{"--http", "port", "D0"}, false, "", 0},
        {{"--http", "8080", "--once", "D0"}, false, "", 0},
        {{"--http-writes", "D0"}, false, "", 0},
        {{"--http-token", "f", "D0"}, false, "", 0},
        {{"--http-allow-host", "panel", "D0"}, false, "", 0},
    };
    for (const Case &c : cases) {
        HostOptions o;
        QString text;
        const ParseOutcome got = Parse(c.args, &o, &text);
        ASSERT_EQ(got == ParseOutcome::Run, c.ok) << qPrintable(c.args.join(' ') + ": " + text);
        if (!c.ok) {
            EXPECT_TRUE(text.contains(QStringLiteral("--http"))) << qPrintable(text);
            continue;
        }
        EXPECT_EQ(o.httpEndpoint.host, c.host);
        EXPECT_EQ(o.httpEndpoint.port, c.port);
    }
    HostOptions o;
    QString text;
    ASSERT_EQ(Parse({"--http", "8080", "--http-writes", "--http-allow-host", "a",
                     "--http-allow-host", "b", "D0"},
                    &o, &text),
              ParseOutcome::Run);
    EXPECT_TRUE(o.httpWrites);
    EXPECT_EQ(o.httpAllowHosts, (QStringList {"a", "b"}));
}

}  // namespace

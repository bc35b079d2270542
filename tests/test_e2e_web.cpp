// SPDX-License-Identifier: MIT
// fxhost --http as a browser and other clients meet it: fxhost runs as its
// own process against a controller served in this process (so that its
// memory shows what reached it), and is asked over HTTP on loopback only:
// the JSON, the Host guard, the write rules, the limits on request size and
// connections, garbage and clients that vanish. Those named RealTime wait
// for heartbeats on the real clock, or drive headless Chromium against
// fxhost and fxsim --live.
#include "host/web/framelog.h"
#include "host/web/webserver.h"
#include "support/cdp_pipe.h"
#include "support/prometheus_server.h"
#include "support/sanitizer_report.h"
#include "support/sim_controller.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

bool WaitUntil(const std::function<bool()> &done, int limitMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// fxhost with a web view on an ephemeral port of a loopback address. A
// sanitizer's report in its stderr fails the test.
class WebHost {
public:
    explicit WebHost(const QStringList &args, const QString &address = QStringLiteral("127.0.0.1"))
        : address_(address.toStdString())
    {
        process_.start(QStringLiteral(FXHOST_PATH),
                       QStringList {"--plain", "--interval", "100", "--http", address + ":0"}
                           + args);
        process_.waitForStarted(5000);
        const QRegularExpression where(QStringLiteral("web view on http://%1:(\\d+)/")
                                           .arg(QRegularExpression::escape(address)));
        WaitUntil(
            [&] {
                process_.waitForReadyRead(20);
                err_ += QString::fromUtf8(process_.readAllStandardError());
                process_.readAllStandardOutput();
                const QRegularExpressionMatch m = where.match(err_);
                port = m.hasMatch() ? m.captured(1).toInt() : 0;
                return port > 0 || process_.state() == QProcess::NotRunning;
            },
            10000);
    }
    ~WebHost()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
        fxtest::ExpectNoSanitizerReport(Errors(), "fxhost");
    }
    QString Errors()
    {
        err_ += QString::fromUtf8(process_.readAllStandardError());
        process_.readAllStandardOutput();
        return err_;
    }
    bool Running() const { return process_.state() == QProcess::Running; }
    // Ends on SIGTERM within the bound, with its status.
    int Stop()
    {
        process_.terminate();
        return process_.waitForFinished(10000) ? process_.exitCode() : -1;
    }
    qint64 Pid() const { return process_.processId(); }
    // SIGKILL: fxhost gone without a word, as a crash leaves it.
    void Kill()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }
    std::string Host() const { return address_ + ":" + std::to_string(port); }
    std::string Origin() const { return "http://" + Host(); }
    std::unique_ptr<httplib::Client> Client() const
    {
        auto c = std::make_unique<httplib::Client>(address_, port);
        c->set_connection_timeout(2);
        c->set_read_timeout(15);
        return c;
    }
    QJsonObject GetJson(const std::string &path) const
    {
        const auto r = Client()->Get(path.c_str());
        return r && r->status == 200
                   ? QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object()
                   : QJsonObject();
    }
    httplib::Result Write(const std::string &body, const std::string &origin = std::string()) const
    {
        const httplib::Headers headers {{"Origin", origin.empty() ? Origin() : origin}};
        return Client()->Post("/api/write", headers, body, "application/json");
    }
    int port = 0;

private:
    std::string address_;
    QProcess process_;
    QString err_;
};

// The value of D100-like word `name` in /api/values, or -99999 while unread.
double ValueOf(const QJsonObject &values, const QString &name, int element = 0)
{
    for (const QJsonValue &v : values.value(QStringLiteral("variables")).toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("name")).toString() == name
            && o.value(QStringLiteral("state")).toString() == QLatin1String("ok"))
            return o.value(QStringLiteral("values")).toArray().at(element).toDouble();
    }
    return -99999;
}

// A raw TCP connection to 127.0.0.1, for what no well-behaved client sends.
class RawClient {
public:
    explicit RawClient(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv {2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~RawClient() { Close(); }
    bool Connected() const { return connected_; }
    bool Send(const std::string &bytes)
    {
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // What comes within the socket's time-out, up to `enough` bytes.
    std::string Receive(size_t enough = 4096)
    {
        std::string got;
        char chunk[4096];
        while (got.size() < enough) {
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            got.append(chunk, size_t(n));
        }
        return got;
    }
    // Until `text` came, or the socket's time-out passed without more.
    std::string ReceiveUntil(const std::string &text)
    {
        std::string got;
        char chunk[4096];
        while (got.find(text) == std::string::npos) {
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            got.append(chunk, size_t(n));
        }
        return got;
    }
    // A vanishing client: a reset instead of an orderly close.
    void Reset()
    {
        linger l {1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Sockets the process holds open.
int SocketsOf(qint64 pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return -1;
    int sockets = 0;
    while (dirent *e = readdir(d)) {
        char target[256] = {};
        const std::string link = dir + "/" + e->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0
            && std::string(target).rfind("socket:", 0) == 0)
            ++sockets;
    }
    closedir(d);
    return sockets;
}

// The process's resident memory, in KiB.
long ResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The status of an HTTP answer, "" where none came.
std::string StatusOf(const std::string &answer)
{
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? answer.substr(9, 3) : std::string();
}

// Clients that send a line of a head now and then and never its end.
class SlowClients {
public:
    SlowClients(int port, const std::string &hostLine, int count)
    {
        for (int i = 0; i < count; ++i) {
            clients_.push_back(std::make_unique<RawClient>(port));
            clients_.back()->Send("GET / HTTP/1.1\r\n" + hostLine);
        }
    }
    void Dribble()
    {
        for (auto &c : clients_)
            c->Send("X-Slow: 1\r\n");
    }

private:
    std::vector<std::unique_ptr<RawClient>> clients_;
};

class Web : public ::testing::Test {
protected:
    fxtest::PtyController sim;
    QStringList Args(const QStringList &more) const { return sim.HostArgs(more); }
};

TEST_F(Web, ValuesAndStatsAsJson)
{
    ASSERT_TRUE(sim.ready);
    sim.memory.Set("D", 100, 1234);
    sim.memory.Set("D", 101, uint32_t(-5) & 0xFFFF);
    WebHost host(Args({"D100:2", "M0:8"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    QJsonObject values;
    ASSERT_TRUE(WaitUntil(
        [&] {
            values = host.GetJson("/api/values");
            return ValueOf(values, QStringLiteral("D100:2")) == 1234;
        },
        10000))
        << qPrintable(QJsonDocument(values).toJson());
    EXPECT_EQ(ValueOf(values, QStringLiteral("D100:2"), 1), -5);
    const QJsonObject d = values.value(QStringLiteral("variables")).toArray().at(0).toObject();
    for (const char *field : {"name", "area", "address", "count", "values", "state"})
        EXPECT_TRUE(d.contains(QLatin1String(field))) << field;
    EXPECT_TRUE(values.value(QStringLiteral("time")).isDouble());

    const QJsonObject stats = host.GetJson("/api/stats");
    for (const char *field :
         {"requests", "replies", "retries", "giveUps", "passes", "passMs", "noReply", "badFrame",
          "nak", "wrongLength", "baud", "requestsPerSecond", "turnaroundHistogram", "pushClients"})
        EXPECT_TRUE(stats.contains(QLatin1String(field))) << field;
    const QJsonObject turn = stats.value(QStringLiteral("turnaroundMs")).toObject();
    for (const char *field : {"min", "median", "p99", "max"})
        EXPECT_TRUE(turn.contains(QLatin1String(field))) << field;
    EXPECT_LE(turn.value(QStringLiteral("median")).toDouble(),
              turn.value(QStringLiteral("p99")).toDouble());
    EXPECT_EQ(stats.value(QStringLiteral("baud")).toInt(), 9600);
    EXPECT_GT(stats.value(QStringLiteral("requests")).toDouble(), 0);

    const auto page = host.Client()->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("/chart.min.js"), std::string::npos);
    EXPECT_EQ(page->body.find("http"), std::string::npos)
        << "the page loads nothing from elsewhere";
    for (const char *asset : {"/page.js", "/page.css", "/chart.min.js"}) {
        const auto r = host.Client()->Get(asset);
        ASSERT_TRUE(r) << asset;
        EXPECT_EQ(r->status, 200) << asset;
        EXPECT_GT(r->body.size(), 1000u) << asset;
    }
    EXPECT_EQ(host.Client()->Get("/nothing-here")->status, 404);
}

TEST_F(Web, HostHeaderGuard)
{
    ASSERT_TRUE(sim.ready);
    WebHost host(Args({"D0"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    const std::string port = std::to_string(host.port);
    struct Case {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"[::1]:" + port, 200},
        {"LOCALHOST:" + port, 200},
        {"evil.example:" + port, 421},
        {"127.0.0.1", 421},
        {"127.0.0.1:1", 421},
        {"localhost.evil.example:" + port, 421},
        {"", 421},
    };
    for (const Case &c : cases) {
        for (const char *path : {"/", "/api/values", "/api/stats"}) {
            const auto r = host.Client()->Get(path, {{"Host", c.host}});
            ASSERT_TRUE(r) << c.host;
            EXPECT_EQ(r->status, c.status) << c.host << " " << path;
        }
    }
    // A write behind a foreign name is refused before the write rules.
    const auto w = host.Client()->Post("/api/write", {{"Host", "evil.example:" + port}},
                                       R"({"device":"D0","value":1})", "application/json");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->status, 421);
}

// Bound to another loopback address, the one printed at the start is
// answered; a second Host line is refused, whatever the first says.
TEST_F(Web, HostHeaderGuardOnTheBoundAddress)
{
    ASSERT_TRUE(sim.ready);
    WebHost host(Args({"D0"}), QStringLiteral("127.0.0.2"));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    const std::string port = std::to_string(host.port);
    struct Case {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.2:" + port, 200},    {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},    {"127.0.0.2", 421},
        {"127.0.0.2:1", 421},          {"127.0.0.3:" + port, 421},
        {"evil.example:" + port, 421},
    };
    for (const Case &c : cases) {
        const auto r = host.Client()->Get("/api/values", {{"Host", c.host}});
        ASSERT_TRUE(r) << c.host;
        EXPECT_EQ(r->status, c.status) << c.host;
    }
    const auto twice = host.Client()->Get(
        "/api/values", {{"Host", "127.0.0.1:" + port}, {"Host", "evil.example:" + port}});
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->status, 421);
}

TEST_F(Web, WritesAreRefusedWithoutHttpWritesAndNothingReachesTheController)
{
    ASSERT_TRUE(sim.ready);
    sim.memory.Set("D", 100, 7);
    WebHost host(Args({"D100"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    ASSERT_TRUE(
        WaitUntil([&] { return ValueOf(host.GetJson("/api/values"), "D100") == 7; }, 10000));
    for (int i = 0; i < 3; ++i) {
        const auto r = host.Write(R"({"device":"D100","value":4321})");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403);
    }
    // Several refreshes later the controller still holds its value.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(sim.memory.Get("D", 100).value_or(0), 7u);
    EXPECT_EQ(ValueOf(host.GetJson("/api/values"), "D100"), 7);
}

TEST_F(Web, WritesLandWithHttpWritesFromThePageOnly)
{
    ASSERT_TRUE(sim.ready);
    WebHost host(Args({"--http-writes", "D100", "M5", "32CV200"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    struct Case {
        std::string body;
        std::string origin;
        int status;
        const char *outcome;
        const char *area;
        int number;
        uint32_t memory;  // what the controller holds afterwards
    } cases[] = {
        {R"({"device":"D100","value":4321})", "", 200, "finished", "D", 100, 4321},
        {R"({"device":"D100","value":-2})", "", 200, "finished", "D", 100, 0xFFFE},
        {R"({"device":"M5","value":1})", "", 200, "finished", "M", 5, 1},
        {R"({"device":"32CV200","value":70000})", "", 200, "finished", "32CV", 0, 70000},
        {R"({"device":"D100","value":99})", "http://evil.example", 403, nullptr, "D", 100, 0xFFFE},
        {R"({"device":"D99999","value":1})", "", 400, nullptr, "D", 100, 0xFFFE},
        {R"({"device":"D100","value":1.5})", "", 400, nullptr, "D", 100, 0xFFFE},
        {R"({"device":"D100","value":70000})", "", 400, nullptr, "D", 100, 0xFFFE},
    };
    for (const Case &c : cases) {
        const auto r = host.Write(c.body, c.origin);
        ASSERT_TRUE(r) << c.body;
        EXPECT_EQ(r->status, c.status) << c.body << " " << r->body;
        if (c.outcome) {
            const QJsonObject answer =
                QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
            EXPECT_EQ(answer.value(QStringLiteral("outcome")).toString(), QLatin1String(c.outcome));
            EXPECT_EQ(answer.value(QStringLiteral("status")).toInt(), 1);
        }
        EXPECT_EQ(sim.memory.Get(c.area, c.number).value_or(0xDEAD), c.memory) << c.body;
    }
    // The table reads the written value back from the controller.
    EXPECT_TRUE(
        WaitUntil([&] { return ValueOf(host.GetJson("/api/values"), "D100") == -2; }, 5000));
}

TEST_F(Web, RequestSizeIsLimited)
{
    ASSERT_TRUE(sim.ready);
    sim.memory.Set("D", 100, 7);
    WebHost host(Args({"--http-writes", "D100"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    std::string body = R"({"device":"D100","value":4321,"pad":")";
    body += std::string(64 * 1024, 'x') + "\"}";
    const auto r = host.Write(body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    // A header past the library's bound is refused too, and the server goes on.
    RawClient raw(host.port);
    ASSERT_TRUE(raw.Connected());
    raw.Send("GET /api/values HTTP/1.1\r\nHost: " + host.Host()
             + "\r\nX-Pad: " + std::string(100 * 1024, 'y') + "\r\n\r\n");
    const std::string answer = raw.Receive(64);
    EXPECT_EQ(answer.find("200 OK"), std::string::npos) << answer.substr(0, 64);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim.memory.Get("D", 100).value_or(0), 7u);
    EXPECT_EQ(ValueOf(host.GetJson("/api/values"), "D100"), 7);
}

TEST_F(Web, OpenConnectionsAreBounded)
{
    ASSERT_TRUE(sim.ready);
    WebHost host(Args({"D0"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    const int before = SocketsOf(host.Pid());
    ASSERT_GE(before, 1);
    // Clients that connect and say nothing, more than the server serves.
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < fxhost::WebServer::kConnections + 8; ++i)
        silent.push_back(std::make_unique<RawClient>(host.port));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int held = SocketsOf(host.Pid()) - before;
    EXPECT_GT(held, 0);
    EXPECT_LE(held, fxhost::WebServer::kConnections + 1);
    silent.clear();
    // Once they are gone, it serves again at once.
    const auto start = Clock::now();
    EXPECT_TRUE(
        WaitUntil([&] { return ValueOf(host.GetJson("/api/values"), "D0") != -99999; }, 8000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(host.Running());
}

TEST_F(Web, PushClientsAreBounded)
{
    ASSERT_TRUE(sim.ready);
    WebHost host(Args({"D0"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    std::vector<std::unique_ptr<RawClient>> pages;
    for (int i = 0; i < fxhost::WebServer::kPushClients; ++i) {
        pages.push_back(std::make_unique<RawClient>(host.port));
        pages.back()->Send("GET /api/events HTTP/1.1\r\nHost: " + host.Host() + "\r\n\r\n");
        EXPECT_NE(pages.back()->ReceiveUntil("event: page").find("event: page"), std::string::npos)
            << i;
    }
    EXPECT_EQ(host.GetJson("/api/stats").value(QStringLiteral("pushClients")).toInt(),
              fxhost::WebServer::kPushClients);
    const auto more = host.Client()->Get("/api/events");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->status, 503);
    // Plain requests still find a worker.
    EXPECT_FALSE(host.GetJson("/api/values").isEmpty());
}

TEST_F(Web, GarbageAndClientsThatGoAwayMidRequest)
{
    ASSERT_TRUE(sim.ready);
    sim.memory.Set("D", 0, 3);
    WebHost host(Args({"--http-writes", "D0"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    const std::string hostLine = "Host: " + host.Host() + "\r\n";
    static const char kBinary[] = "\x00\xff\x16\x03\x01 garbage\r\n\r\n";
    const std::string cases[] = {
        std::string(kBinary, sizeof kBinary - 1),
        "GET\r\n\r\n",
        "GET / HTTP/9.9\r\n" + hostLine + "\r\n",
        "BREW /pot HTTP/1.1\r\n" + hostLine + "\r\n",
        "POST /api/write HTTP/1.1\r\n" + hostLine + "Content-Length: -5\r\n\r\n",
        "POST /api/write HTTP/1.1\r\n" + hostLine + "Origin: http://" + host.Host()
            + "\r\nContent-Type: application/json\r\n"
            + "Content-Length: 1000\r\n\r\n{\"device\":",  // and goes away
        "GET /api/values HTTP/1.1\r\n" + hostLine,  // headers never end
        std::string(5000, '\n'),
    };
    for (const std::string &c : cases) {
        RawClient raw(host.port);
        ASSERT_TRUE(raw.Connected());
        raw.Send(c);
        raw.Reset();
    }
    for (const std::string &c : cases) {
        RawClient raw(host.port);
        raw.Send(c);
        const std::string answer = raw.Receive(12);
        EXPECT_EQ(answer.find("200"), std::string::npos) << answer;
    }
    // A request asked and the answer never read.
    for (int i = 0; i < 20; ++i) {
        RawClient raw(host.port);
        raw.Send("GET /chart.min.js HTTP/1.1\r\n" + hostLine + "\r\n");
        raw.Reset();
    }
    EXPECT_TRUE(host.Running());
    EXPECT_TRUE(WaitUntil([&] { return ValueOf(host.GetJson("/api/values"), "D0") == 3; }, 8000));
    EXPECT_EQ(sim.memory.Get("D", 0).value_or(0), 3u);
    EXPECT_EQ(host.Stop(), 0) << qPrintable(host.Errors());
}

// Whatever a client sends, fxhost reads only so much of it: a body past
// the bound, one on a route that takes none, a head that never ends.
TEST_F(Web, OversizedRequestsAreRefusedWithoutGrowth)
{
    ASSERT_TRUE(sim.ready);
    sim.memory.Set("D", 100, 7);
    constexpr size_t kFlood = 40u << 20;
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    for (const bool writes : {false, true}) {
        WebHost host(Args(writes ? QStringList {"--http-writes", "D100"} : QStringList {"D100"}));
        ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
        ASSERT_TRUE(
            WaitUntil([&] { return ValueOf(host.GetJson("/api/values"), "D100") == 7; }, 10000));
        const std::string hostLine = "Host: " + host.Host() + "\r\n";
        const std::string writeHead = "POST /api/write HTTP/1.1\r\n" + hostLine + "Origin: "
                                      + host.Origin() + "\r\nContent-Type: application/json\r\n";
        const struct {
            const char *what;
            std::string head;
            std::string piece;  // sent again and again
            std::vector<std::string> answers;  // or none, the connection closed
        } cases[] = {
            {"a chunked write",
             writeHead + "Transfer-Encoding: chunked\r\n\r\n",
             chunk,
             {"403", "413"}},
            {"a chunked body elsewhere",
             "GET /api/values HTTP/1.1\r\n" + hostLine + "Transfer-Encoding: chunked\r\n\r\n",
             chunk,
             {"413"}},
            {"header lines without end",
             "GET /api/values HTTP/1.1\r\n" + hostLine,
             "X-Pad: " + std::string(8000, 'y') + "\r\n",
             {"431"}},
            {"one endless header line",
             "GET /api/values HTTP/1.1\r\n" + hostLine + "X-Pad: ",
             std::string(0x10000, 'y'),
             {"431"}},
        };
        const long before = ResidentKb(host.Pid());
        ASSERT_GT(before, 0);
        for (const auto &c : cases) {
            for (int round = 0; round < 3; ++round) {
                RawClient raw(host.port);
                ASSERT_TRUE(raw.Connected());
                size_t sent = 0;
                if (raw.Send(c.head)) {
                    while (sent < kFlood && raw.Send(c.piece))
                        sent += c.piece.size();
                }
                EXPECT_LT(sent, kFlood) << c.what << ": fxhost read it all";
                const std::string status = StatusOf(raw.Receive(12));
                EXPECT_TRUE(status.empty()
                            || std::find(c.answers.begin(), c.answers.end(), status)
                                   != c.answers.end())
                    << c.what << ": " << status;
            }
        }
        const long after = ResidentKb(host.Pid());
        EXPECT_LT(after - before, 16 * 1024) << "KiB grown, from " << before;
        EXPECT_EQ(ValueOf(host.GetJson("/api/values"), "D100"), 7);
        EXPECT_EQ(sim.memory.Get("D", 100).value_or(0), 7u);
    }
}

// A body anywhere but on a write is refused before the route does
// anything: a push stream asked with one takes no push client.
TEST_F(Web, OnlyAWriteCarriesABody)
{
    ASSERT_TRUE(sim.ready);
    WebHost host(Args({"--http-writes", "D0"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    for (const char *path :
         {"/", "/page.js", "/api/values", "/api/stats", "/api/page", "/api/events"}) {
        for (const char *method : {"GET", "HEAD"}) {
            RawClient raw(host.port);
            raw.Send(std::string(method) + " " + path + " HTTP/1.1\r\nHost: " + host.Host()
                     + "\r\nContent-Length: 5\r\n\r\nhello");
            EXPECT_EQ(StatusOf(raw.ReceiveUntil("\r\n")), "413") << method << " " << path;
        }
    }
    EXPECT_EQ(host.GetJson("/api/stats").value(QStringLiteral("pushClients")).toInt(-1), 0);
    // The write itself takes its body.
    const auto w = host.Write(R"({"device":"D0","value":12})");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->status, 200) << w->body;
    EXPECT_EQ(sim.memory.Get("D", 0).value_or(0), 12u);
}

// A page from another port of this machine, or another site, gets none of
// the page's data, nor a push client: the page's own stream still comes.
TEST_F(Web, ReadsFromAnotherPageAreRefusedBeforeAPushClientIsTaken)
{
    ASSERT_TRUE(sim.ready);
    WebHost host(Args({"D0"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    const std::string elsewhere = "http://127.0.0.1:" + std::to_string(host.port + 1);
    const httplib::Headers foreign[] = {
        {{"Origin", elsewhere}},
        {{"Origin", "http://evil.example"}, {"Sec-Fetch-Site", "cross-site"}},
        {{"Origin", "null"}},
        {{"Sec-Fetch-Site", "cross-site"}},
        {{"Sec-Fetch-Site", "same-site"}},
        {{"Origin", host.Origin()}, {"Sec-Fetch-Site", "same-site"}},
    };
    for (const httplib::Headers &h : foreign) {
        for (const char *path : {"/api/values", "/api/stats", "/api/page", "/api/events"}) {
            const auto r = host.Client()->Get(path, h);
            ASSERT_TRUE(r) << path;
            EXPECT_EQ(r->status, 403) << path << " " << h.begin()->second;
        }
    }
    // Pages elsewhere ask for more streams than there are, and hold on.
    std::vector<std::unique_ptr<RawClient>> others;
    for (int i = 0; i < 2 * fxhost::WebServer::kPushClients; ++i) {
        others.push_back(std::make_unique<RawClient>(host.port));
        others.back()->Send("GET /api/events HTTP/1.1\r\nHost: " + host.Host()
                            + "\r\nOrigin: " + elsewhere + "\r\nSec-Fetch-Site: same-site\r\n\r\n");
        EXPECT_EQ(StatusOf(others.back()->ReceiveUntil("\r\n")), "403") << i;
    }
    EXPECT_EQ(host.GetJson("/api/stats").value(QStringLiteral("pushClients")).toInt(-1), 0);
    // The page's EventSource sends neither header; a browser may say the
    // request stays on its own origin.
    std::vector<std::unique_ptr<RawClient>> pages;
    for (const std::string &more : {std::string(), std::string("Sec-Fetch-Site: same-origin\r\n"),
                                    "Origin: " + host.Origin() + "\r\n"}) {
        pages.push_back(std::make_unique<RawClient>(host.port));
        pages.back()->Send("GET /api/events HTTP/1.1\r\nHost: " + host.Host() + "\r\n" + more
                           + "\r\n");
        EXPECT_NE(pages.back()->ReceiveUntil("event: page").find("event: page"), std::string::npos)
            << more;
    }
    const auto typed = host.Client()->Get("/api/values", {{"Sec-Fetch-Site", "none"}});
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->status, 200);
}

// Clients that dribble their heads hold a connection each, not the page:
// it answers at once meanwhile, and once they are past the bound for a
// whole request fxhost has cut them off.
TEST_F(Web, RealTimeSlowClientsDoNotKeepThePageAway)
{
    ASSERT_TRUE(sim.ready);
    WebHost host(Args({"D0"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    const int before = SocketsOf(host.Pid());
    SlowClients slow(host.port, "Host: " + host.Host() + "\r\n", 64);
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(fxhost::WebServer::kRequestMs - 1500)) {
        slow.Dribble();
        const auto asked = Clock::now();
        const auto page = host.Client()->Get("/");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_GE(SocketsOf(host.Pid()) - before, 32) << "the slow clients came";
    EXPECT_TRUE(WaitUntil(
        [&] {
            slow.Dribble();
            return SocketsOf(host.Pid()) <= before;
        },
        fxhost::WebServer::kRequestMs + 2000))
        << SocketsOf(host.Pid()) - before << " still open";
    EXPECT_LT(Clock::now() - start,
              std::chrono::milliseconds(fxhost::WebServer::kRequestMs + 2000));
}

// However clients press the web view, the controller is asked at the pace
// its line allows, as before they came.
TEST_F(Web, RealTimeThePollingKeepsItsPaceWhileClientsPress)
{
    fxsim::Options options;
    options.pace = true;  // requests and replies take their time on the wire
    fxtest::PtyController paced(options);
    ASSERT_TRUE(paced.ready);
    WebHost host(paced.HostArgs({"D0"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    ASSERT_TRUE(
        WaitUntil([&] { return ValueOf(host.GetJson("/api/values"), "D0") != -99999; }, 10000));
    const auto requestsWithin = [&](int ms) {
        const uint64_t first = paced.server.Counts().requests;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return paced.server.Counts().requests - first;
    };
    const uint64_t calm = requestsWithin(2000);
    ASSERT_GT(calm, 5u);
    std::atomic<bool> pressing {true};
    std::thread press([&] {
        const std::string hostLine = "Host: " + host.Host() + "\r\n";
        SlowClients slow(host.port, hostLine, 64);
        const std::string lines = "X-Pad: " + std::string(8000, 'y') + "\r\n";
        while (pressing) {
            slow.Dribble();
            RawClient flood(host.port);
            flood.Send("GET /api/page HTTP/1.1\r\n" + hostLine);
            for (int i = 0; i < 64 && flood.Send(lines); ++i) { }
            host.GetJson("/api/page");
        }
    });
    const uint64_t pressed = requestsWithin(2000);
    pressing = false;
    press.join();
    EXPECT_GE(double(pressed), 0.7 * double(calm)) << pressed << " against " << calm;
    EXPECT_TRUE(host.Running());
}

TEST_F(Web, TokenBeyondLoopbackIsNeededToStart)
{
    ASSERT_TRUE(sim.ready);
    QProcess p;
    p.start(QStringLiteral(FXHOST_PATH),
            Args({"--plain", "--http", "0.0.0.0:0", "--http-writes", "D0"}));
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("needs --http-token"));
}

TEST_F(Web, TokenThePageCannotSendIsRefusedAtStart)
{
    ASSERT_TRUE(sim.ready);
    QTemporaryFile token;
    ASSERT_TRUE(token.open());
    token.write("two words\n");
    token.close();
    QProcess p;
    p.start(QStringLiteral(FXHOST_PATH), Args({"--plain", "--http", "127.0.0.1:0", "--http-writes",
                                               "--http-token", token.fileName(), "D0"}));
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("visible ASCII"));
}

// A page that goes away without a word is noticed at the next event at the
// latest, and its worker is free again.
TEST_F(Web, RealTimePushClientThatVanishesIsDropped)
{
    ASSERT_TRUE(sim.ready);
    WebHost host(Args({"D0"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<RawClient>> pages;
        for (int i = 0; i < fxhost::WebServer::kPushClients; ++i) {
            pages.push_back(std::make_unique<RawClient>(host.port));
            pages.back()->Send("GET /api/events HTTP/1.1\r\nHost: " + host.Host() + "\r\n\r\n");
            pages.back()->ReceiveUntil("event: page");
        }
        for (auto &p : pages)
            p->Reset();
        const auto gone = Clock::now();
        EXPECT_TRUE(WaitUntil(
            [&] { return host.GetJson("/api/stats").value("pushClients").toInt(-1) == 0; },
            2 * fxhost::WebServer::kHeartbeatMs + 2000))
            << round;
        EXPECT_LT(Clock::now() - gone,
                  std::chrono::milliseconds(2 * fxhost::WebServer::kHeartbeatMs + 1000));
    }
    // A heartbeat comes while no value changes: a line out of step sends
    // no snapshots, but the page still hears from fxhost.
    RawClient page(host.port);
    page.Send("GET /api/events HTTP/1.1\r\nHost: " + host.Host() + "\r\n\r\n");
    EXPECT_NE(page.ReceiveUntil("event: update").find("event: update"), std::string::npos);
}

// The page in a real browser against fxhost and fxsim --live.
class Browser : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(fxtest::Browser::kProgram, X_OK) != 0)
            GTEST_SKIP() << "no chromium: scripts/install-deps installs it on amd64";
    }
    static QStringList LiveArgs(const QStringList &more)
    {
        QStringList args {"--driver", FX_DRIVER_PATH,     "--sim",           FXSIM_PATH,
                          "--tags",   FXHOST_SAMPLE_TAGS, "--sim-arg=--live"};
        for (const char *v :
             {"X1=1", "M3=1", "D100=1234", "D101=-1", "SD8000=5", "R0=42", "TV0=300"})
            args << "--sim-arg=--set" << QStringLiteral("--sim-arg=%1").arg(v);
        return args + more + QStringList {"D200"};
    }
};

QString RowValue(const char *name)
{
    return QStringLiteral(
               "(document.querySelector('#values tr[data-name=\"%1\"] .value') || {}).textContent")
        .arg(QLatin1String(name));
}

TEST_F(Browser, RealTimeBrowserShowsTheValuesTheTrendGrowsAndAWriteLands)
{
    WebHost host(LiveArgs({"--http-writes", "--sim-arg=--pace"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    fxtest::Browser browser(1400, 1000);
    ASSERT_TRUE(browser.Started());
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(host.port);
    ASSERT_TRUE(browser.Open(url));
    // The values fxsim holds, as the controller sent them.
    ASSERT_TRUE(browser.WaitFor(RowValue("D100") + " === '1234'", 15000))
        << qPrintable(browser.Evaluate(QStringLiteral("document.body.innerText")).toString());
    EXPECT_EQ(browser.Evaluate(RowValue("D101")).toString(), QStringLiteral("-1"));
    EXPECT_EQ(browser.Evaluate(RowValue("R0")).toString(), QStringLiteral("42"));
    // The counter fxsim moves, moving on the page; the trend growing.
    const QString d0 = browser.Evaluate(RowValue("D0")).toString();
    const int points = browser.Evaluate(QStringLiteral("view.times.length")).toInt();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_NE(browser.Evaluate(RowValue("D0")).toString(), d0);
    const int later = browser.Evaluate(QStringLiteral("view.times.length")).toInt();
    EXPECT_GE(later, points + 8);
    EXPECT_EQ(browser.Evaluate(QStringLiteral("view.chart.data.datasets.length")).toInt(), 4);
    // At first word values only: bits packed into a number make no curve.
    EXPECT_EQ(browser.Evaluate(QStringLiteral("view.chart.data.datasets.map(d => d.label).join()"))
                  .toString(),
              QStringLiteral("D0,D100,D101,SD8000"));
    EXPECT_GT(browser
                  .Evaluate(QStringLiteral(
                      "document.getElementById('frames').textContent.split('\\n').length"))
                  .toInt(),
              50);
    // A reload starts from fxhost's own history: the trend is still there.
    browser.Evaluate(QStringLiteral("location.reload()"));
    ASSERT_TRUE(browser.WaitFor(
        QStringLiteral("typeof view !== 'undefined' && view.times.length >= %1").arg(later),
        10000));
    // A write from the page's form lands, and is read back.
    ASSERT_TRUE(browser.WaitFor(QStringLiteral("!document.getElementById('write').hidden"), 5000));
    browser.Evaluate(QStringLiteral("document.getElementById('write-device').value = 'D200';"
                                    "document.getElementById('write-value').value = '4321';"
                                    "document.getElementById('write-send').click(); true"));
    EXPECT_TRUE(browser.WaitFor(
        QStringLiteral("document.getElementById('write-result').textContent.includes('finished')"),
        10000))
        << qPrintable(
               browser
                   .Evaluate(QStringLiteral("document.getElementById('write-result').textContent"))
                   .toString());
    EXPECT_TRUE(browser.WaitFor(RowValue("D200") + " === '4321'", 5000));
    // Ticking a row adds it to the trend, unticking takes it out; bits step
    // on an axis of their own.
    browser.Evaluate(
        QStringLiteral("for (const name of ['D0', 'CV0', 'SM8000:8']) document.querySelector("
                       "`#values tr[data-name=\"${name}\"] input`).click(); true"));
    EXPECT_EQ(browser.Evaluate(QStringLiteral("view.chart.data.datasets.map(d => d.label).join()"))
                  .toString(),
              QStringLiteral("SM8000:8,D100,D101,SD8000,CV0"));
    EXPECT_EQ(browser
                  .Evaluate(QStringLiteral("view.chart.data.datasets.map(d => `${d.yAxisID}`"
                                           " + (d.stepped ? ' stepped' : '')).join()"))
                  .toString(),
              QStringLiteral("bits stepped,y,y,y,y"));
    // Long enough for a trend worth looking at, then the picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const QByteArray png = browser.Screenshot();
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    QFile out(QStringLiteral(FX_WEBVIEW_SCREENSHOT));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(png);
    std::printf("screenshot: %s\n", FX_WEBVIEW_SCREENSHOT);
}

TEST_F(Browser, RealTimeBrowserWriteIsRefusedWithoutHttpWrites)
{
    WebHost host(LiveArgs({}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    fxtest::Browser browser(1200, 900);
    ASSERT_TRUE(browser.Started());
    ASSERT_TRUE(browser.Open(QStringLiteral("http://127.0.0.1:%1/").arg(host.port)));
    ASSERT_TRUE(browser.WaitFor(RowValue("D200") + " === '0'", 15000));
    EXPECT_TRUE(
        browser.Evaluate(QStringLiteral("document.getElementById('write').hidden")).toBool());
    EXPECT_EQ(
        browser
            .Evaluate(QStringLiteral("getComputedStyle(document.getElementById('write')).display"))
            .toString(),
        QStringLiteral("none"));
    // The page's own script tries anyway.
    const int status =
        browser
            .Evaluate(QStringLiteral(
                "fetch('/api/write', {method: 'POST', headers: {'Content-Type': "
                "'application/json'},"
                " body: JSON.stringify({device: 'D200', value: 4321})}).then(r => r.status)"))
            .toInt();
    EXPECT_EQ(status, 403);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(browser.Evaluate(RowValue("D200")).toString(), QStringLiteral("0"));
}

}  // namespace

namespace {

const char kRows[] = "[...document.querySelectorAll('#values tbody tr')]";

// Every row of the table marked so, its state cell saying `words`.
QString AllRows(const char *state, const char *words)
{
    return QStringLiteral("(rows => rows.length === 3 && rows.every(tr => tr.className === '%2'"
                          " && tr.querySelector('.state').textContent === '%3'))(%1)")
        .arg(QLatin1String(kRows), QLatin1String(state), QLatin1String(words));
}

// "live" in the colour class "good", and so on.
QString Link(const char *id, const char *words, const char *colour)
{
    return QStringLiteral("(b => b.textContent === '%2' && b.className === '%3')"
                          "(document.getElementById('%1'))")
        .arg(QLatin1String(id), QString::fromUtf8(words), QLatin1String(colour));
}

QString AgeOf(const char *name)
{
    return QStringLiteral("document.querySelector('#values tr[data-name=\"%1\"] .age').textContent")
        .arg(QLatin1String(name));
}

double Seconds(const QString &age)
{
    return age.endsWith(QLatin1String(" s")) ? age.chopped(2).toDouble() : -1;
}

enum class Goes { ControllerSilent, FxhostKilled, FxhostStopped };

}  // namespace

// Each row shows the age of its last good read. When the controller falls
// silent fxhost says its rows are not current; when fxhost is killed, or
// stopped so that not even a heartbeat comes, the page says so itself. The
// header names both links.
TEST_F(Browser, RealTimeBrowserMarksRowsNotCurrentWhenTheControllerOrFxhostGoes)
{
    constexpr int kTimeoutMs = 300;
    const struct {
        const char *what;
        Goes goes;
        const char *controller;  // the controller link the header shows then
        const char *controllerColour;
        const char *fxhost;
        const char *fxhostColour;
        int withinMs;
        int olderThanMs;  // the last read's age once the rows are marked
    } cases[] = {
        // A time-out for the line to fall out of step, another for the link
        // to be lost, and a refresh (100 ms) with room to spare.
        {"the controller falls silent", Goes::ControllerSilent, "lost", "bad", "live", "good",
         2 * kTimeoutMs + 1500, kTimeoutMs},
        // At once, however fresh the last read.
        {"fxhost is killed", Goes::FxhostKilled, "unknown", "waiting", "lost (reconnecting…)",
         "bad", 2000, 0},
        // Two heartbeats and a second without a word, and the page's check.
        {"fxhost is stopped", Goes::FxhostStopped, "unknown", "waiting", "lost (reconnecting…)",
         "bad", 2 * fxhost::WebServer::kHeartbeatMs + 1000 + 1500,
         2 * fxhost::WebServer::kHeartbeatMs},
    };
    for (const auto &c : cases) {
        fxtest::PtyController plc;
        ASSERT_TRUE(plc.ready);
        plc.memory.Set("D", 0, 17);
        plc.memory.Set("D", 100, 1234);
        WebHost host(plc.HostArgs({"D0", "D100", "M0:8"}, kTimeoutMs));
        ASSERT_GT(host.port, 0) << c.what << qPrintable(host.Errors());
        fxtest::Browser browser(1200, 900);
        ASSERT_TRUE(browser.Started());
        ASSERT_TRUE(browser.Open(QStringLiteral("http://127.0.0.1:%1/").arg(host.port)));
        ASSERT_TRUE(
            browser.WaitFor(RowValue("D100") + " === '1234' && " + AllRows("ok", "ok"), 15000))
            << c.what
            << qPrintable(browser.Evaluate(QStringLiteral("document.body.innerText")).toString());
        EXPECT_TRUE(browser.WaitFor(Link("link-state", "live", "good") + " && "
                                        + Link("controller-state", "connected", "good"),
                                    2000))
            << c.what
            << qPrintable(
                   browser.Evaluate(QStringLiteral("document.querySelector('header').innerText"))
                       .toString());
        // Read a moment ago: well within two passes and a time-out.
        const double fresh = Seconds(browser.Evaluate(AgeOf("D100")).toString());
        EXPECT_GE(fresh, 0) << c.what;
        EXPECT_LE(fresh, 0.5) << c.what;
        // A heartbeat says no new values came; the next update clears it.
        // Both in one evaluation, so that no update comes between them.
        EXPECT_EQ(browser
                      .Evaluate(QStringLiteral(
                          "onHeartbeat(); document.getElementById('link-state').textContent"))
                      .toString(),
                  QStringLiteral("live (no new values)"));
        EXPECT_TRUE(browser.WaitFor(Link("link-state", "live", "good"), 1000)) << c.what;

        switch (c.goes) {
        case Goes::ControllerSilent:
            plc.server.SetAnswering(false);
            break;
        case Goes::FxhostKilled:
            host.Kill();
            break;
        case Goes::FxhostStopped:
            ::kill(pid_t(host.Pid()), SIGSTOP);
            break;
        }
        EXPECT_TRUE(browser.WaitFor(AllRows("not-current", "not current"), c.withinMs))
            << c.what
            << qPrintable(browser.Evaluate(QStringLiteral("document.body.innerText")).toString());
        EXPECT_TRUE(
            browser.WaitFor(Link("link-state", c.fxhost, c.fxhostColour) + " && "
                                + Link("controller-state", c.controller, c.controllerColour),
                            1000))
            << c.what
            << qPrintable(
                   browser.Evaluate(QStringLiteral("document.querySelector('header').innerText"))
                       .toString());
        // The last values stay, and their age goes on growing.
        EXPECT_EQ(browser.Evaluate(RowValue("D100")).toString(), QStringLiteral("1234")) << c.what;
        const double old = Seconds(browser.Evaluate(AgeOf("D100")).toString());
        EXPECT_GE(old, double(c.olderThanMs) / 1000) << c.what;
        EXPECT_TRUE(browser.WaitFor(
            QStringLiteral("parseFloat(%1) >= %2").arg(AgeOf("D100")).arg(old + 0.5), 2000))
            << c.what;

        // Back again: current again, on the same page.
        if (c.goes == Goes::ControllerSilent)
            plc.server.SetAnswering(true);
        if (c.goes == Goes::FxhostStopped)
            ::kill(pid_t(host.Pid()), SIGCONT);
        if (c.goes != Goes::FxhostKilled) {
            EXPECT_TRUE(browser.WaitFor(AllRows("ok", "ok") + " && "
                                            + Link("controller-state", "connected", "good") + " && "
                                            + Link("link-state", "live", "good"),
                                        5000))
                << c.what
                << qPrintable(
                       browser.Evaluate(QStringLiteral("document.body.innerText")).toString());
        }
    }
}

namespace {

const QRegularExpression
    kIsoUtc(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));

// Milliseconds between an ISO 8601 time and now.
qint64 MsFromNow(const QString &iso)
{
    return qAbs(
        QDateTime::fromString(iso, Qt::ISODateWithMs).msecsTo(QDateTime::currentDateTimeUtc()));
}

}  // namespace

// Before a pass and after one, /api/values tells the run's seconds, never
// below zero, and the wall-clock time beside them.
TEST_F(Web, ValuesTellTheRunsSecondsAndTheUtcTimeBeforeAndAfterTheFirstPass)
{
    ASSERT_TRUE(sim.ready);
    sim.memory.Set("D", 0, 9);
    sim.server.SetAnswering(false);
    WebHost host(Args({"D0"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    const QJsonObject before = host.GetJson("/api/values");
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(ValueOf(before, QStringLiteral("D0")), -99999) << "no pass yet";
    EXPECT_TRUE(before.value(QStringLiteral("time")).isDouble());
    EXPECT_GE(before.value(QStringLiteral("time")).toDouble(-1), 0);
    const QString utc = before.value(QStringLiteral("utc")).toString();
    EXPECT_TRUE(kIsoUtc.match(utc).hasMatch()) << qPrintable(utc);
    EXPECT_LT(MsFromNow(utc), 60000) << qPrintable(utc);

    sim.server.SetAnswering(true);
    QJsonObject after;
    ASSERT_TRUE(WaitUntil(
        [&] {
            after = host.GetJson("/api/values");
            return ValueOf(after, QStringLiteral("D0")) == 9;
        },
        15000));
    EXPECT_GT(after.value(QStringLiteral("time")).toDouble(),
              before.value(QStringLiteral("time")).toDouble());
    const QString later = after.value(QStringLiteral("utc")).toString();
    EXPECT_TRUE(kIsoUtc.match(later).hasMatch()) << qPrintable(later);
    EXPECT_LT(MsFromNow(later), 10000) << qPrintable(later);
    EXPECT_GT(later, utc);
}

// Tabs of one fxhost share one push stream, with Web Locks or without
// (plain http beyond loopback has none): a browser's six connections to a
// host leave room for a seventh tab and for a write, and the tab that
// streams hands on when it closes.
TEST_F(Browser, RealTimeBrowserTabsShareOneStreamAndAWriteFromTheLastLands)
{
    constexpr int kTabs = 7;
    const struct {
        const char *what;
        const char *first;  // run in each tab before the page's script
        const char *locks;  // typeof navigator.locks then
        int value;
    } cases[] = {
        {"with Web Locks", "", "object", 4321},
        {"without Web Locks", "delete Navigator.prototype.locks;", "undefined", 4322},
    };
    for (const auto &c : cases) {
        WebHost host(LiveArgs({"--http-writes"}));
        ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
        fxtest::Browser browser(1000, 800);
        ASSERT_TRUE(browser.Started());
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(host.port);
        for (int i = 0; i < kTabs; ++i)
            ASSERT_TRUE(browser.Open(url, QLatin1String(c.first))) << c.what << " tab " << i;
        for (int i = 0; i < kTabs; ++i) {
            browser.Use(i);
            EXPECT_TRUE(browser.WaitFor(RowValue("D100") + " === '1234'", 15000))
                << c.what << " tab " << i;
        }
        EXPECT_EQ(browser.Evaluate(QStringLiteral("typeof navigator.locks")).toString(),
                  QLatin1String(c.locks));
        const auto pushClients = [&] {
            return host.GetJson("/api/stats").value(QStringLiteral("pushClients")).toInt(-1);
        };
        EXPECT_TRUE(WaitUntil([&] { return pushClients() == 1; }, 5000))
            << c.what << ": " << pushClients();
        // A write from the last tab lands, and every tab reads it back.
        ASSERT_TRUE(
            browser.WaitFor(QStringLiteral("!document.getElementById('write').hidden"), 5000));
        browser.Evaluate(QStringLiteral("document.getElementById('write-device').value = 'D200';"
                                        "document.getElementById('write-value').value = '%1';"
                                        "document.getElementById('write-send').click(); true")
                             .arg(c.value));
        EXPECT_TRUE(browser.WaitFor(QStringLiteral("document.getElementById('write-result')"
                                                   ".textContent.includes('finished')"),
                                    10000))
            << c.what;
        const QString written = RowValue("D200") + QStringLiteral(" === '%1'").arg(c.value);
        for (int i : {0, kTabs / 2}) {
            browser.Use(i);
            EXPECT_TRUE(browser.WaitFor(written, 5000)) << c.what << " tab " << i;
        }
        // The first tab streams; closed, another takes over.
        browser.CloseTab(0);
        browser.Use(kTabs - 1);
        const QString d0 = browser.Evaluate(RowValue("D0")).toString();
        EXPECT_TRUE(WaitUntil(
            [&] {
                return pushClients() == 1 && browser.Evaluate(RowValue("D0")).toString() != d0
                       && browser.Evaluate(QStringLiteral("!view.lost")).toBool();
            },
            10000))
            << c.what << ": " << pushClients();
    }
}

// A write that fxhost never answers gives up with a message in the page's
// own time, which is longer than fxhost waits for the controller.
TEST_F(Browser, RealTimeBrowserWriteGivesUpWhenFxhostNeverAnswers)
{
    fxtest::PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 0, 5);
    WebHost host(plc.HostArgs({"--http-writes", "D0"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    fxtest::Browser browser(1000, 800);
    ASSERT_TRUE(browser.Started());
    ASSERT_TRUE(browser.Open(QStringLiteral("http://127.0.0.1:%1/").arg(host.port)));
    ASSERT_TRUE(browser.WaitFor(RowValue("D0") + " === '5'", 15000));
    EXPECT_GT(browser.Evaluate(QStringLiteral("view.writeWaitMs")).toInt(),
              fxhost::WebServer::kWriteWaitMs);
    browser.Evaluate(QStringLiteral("view.writeWaitMs = 1500; true"));
    // Stopped, fxhost's kernel still takes the connection; no answer comes.
    ::kill(pid_t(host.Pid()), SIGSTOP);
    browser.Evaluate(QStringLiteral("document.getElementById('write-device').value = 'D0';"
                                    "document.getElementById('write-value').value = '7';"
                                    "document.getElementById('write-send').click(); true"));
    const QString result = QStringLiteral("document.getElementById('write-result').textContent");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(browser.Evaluate(result).toString(), QStringLiteral("writing…"));
    EXPECT_TRUE(browser.WaitFor(result + ".startsWith('no answer from fxhost within 1.5 s')", 4000))
        << qPrintable(browser.Evaluate(result).toString());
    EXPECT_EQ(browser.Evaluate(QStringLiteral("document.getElementById('write-result').className"))
                  .toString(),
              QStringLiteral("refused"));
    ::kill(pid_t(host.Pid()), SIGCONT);
}

// At 400 px, with 200 variables: the header's and the link's figures stay on
// screen, the table scrolls in a box of its own so that the trend is on the
// first screen, and the filter finds a row. Nothing is logged as an error.
TEST_F(Browser, RealTimeBrowserFitsANarrowScreenWithManyVariables)
{
    fxtest::PtyController plc;
    ASSERT_TRUE(plc.ready);
    QStringList tags;
    for (int i = 0; i < 200; ++i)
        tags << QStringLiteral("D%1").arg(i);
    WebHost host(plc.HostArgs(tags));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    fxtest::Browser browser(400, 900);
    ASSERT_TRUE(browser.Started());
    ASSERT_TRUE(browser.Open(QStringLiteral("http://127.0.0.1:%1/").arg(host.port)));
    ASSERT_TRUE(browser.WaitFor(
        QStringLiteral("%1.length === 200 && document.querySelector("
                       "'#link tr[data-name^=\"turnaround\"] .value').textContent.includes('/')"
                       " && document.getElementById('controller-state').className === 'good'")
            .arg(QLatin1String(kRows)),
        15000))
        << qPrintable(browser.Evaluate(QStringLiteral("document.body.innerText")).toString());
    EXPECT_EQ(browser.Evaluate(QStringLiteral("innerWidth")).toInt(), 400);
    // Elements that stick out past either edge, by id or text.
    const QString outside = QStringLiteral(
        "[...document.querySelectorAll('%1')].filter(e => { const r = e.getBoundingClientRect();"
        " return r.left < 0 || r.right > innerWidth; }).map(e => e.id || e.textContent).join()");
    for (const char *what : {"header b", "#link td"})
        EXPECT_EQ(browser.Evaluate(outside.arg(QLatin1String(what))).toString().toStdString(), "")
            << what;
    EXPECT_LE(browser.Evaluate(QStringLiteral("document.documentElement.scrollWidth")).toInt(),
              400);
    const int trendTop =
        browser
            .Evaluate(QStringLiteral(
                "Math.round(document.getElementById('trend-section').getBoundingClientRect().top)"))
            .toInt();
    EXPECT_GT(trendTop, 0);
    EXPECT_LT(trendTop, 900);

    // The names of the rows shown with `words` in the filter.
    const auto filtered = [&](const char *words) {
        return browser
            .Evaluate(
                QStringLiteral("(f => { f.value = '%1'; f.dispatchEvent(new Event('input')); })"
                               "(document.getElementById('filter'));"
                               "%2.filter(tr => !tr.hidden).map(tr => tr.dataset.name)")
                    .arg(QLatin1String(words), QLatin1String(kRows)))
            .toArray()
            .toVariantList();
    };
    EXPECT_EQ(QVariant(filtered("d19")).toStringList().join(','),
              QStringLiteral("D19,D190,D191,D192,D193,D194,D195,D196,D197,D198,D199"));
    EXPECT_EQ(filtered("").size(), 200);

    EXPECT_EQ(browser.Errors().join('\n').toStdString(), "");
    const auto icon = host.Client()->Get("/favicon.ico");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
}

// A page turned away while other clients hold every stream says it is
// reconnecting and does so, less often each time, until a stream is free.
TEST_F(Browser, RealTimeBrowserTurnedAwayKeepsTryingUntilAStreamIsFree)
{
    WebHost host(LiveArgs({}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    std::vector<std::unique_ptr<RawClient>> others;
    for (int i = 0; i < fxhost::WebServer::kPushClients; ++i) {
        others.push_back(std::make_unique<RawClient>(host.port));
        others.back()->Send("GET /api/events HTTP/1.1\r\nHost: " + host.Host() + "\r\n\r\n");
        ASSERT_NE(others.back()->ReceiveUntil("event: page").find("event: page"),
                  std::string::npos);
    }
    fxtest::Browser browser(1200, 900);
    ASSERT_TRUE(browser.Started());
    ASSERT_TRUE(browser.Open(QStringLiteral("http://127.0.0.1:%1/").arg(host.port)));
    EXPECT_TRUE(browser.WaitFor(Link("link-state", "lost (reconnecting…)", "bad"), 5000))
        << qPrintable(browser.Evaluate(QStringLiteral("document.body.innerText")).toString());
    // Turned away at once and a second later: the next try waits longer.
    EXPECT_TRUE(browser.WaitFor(QStringLiteral("retryMs >= 4000"), 3000))
        << browser.Evaluate(QStringLiteral("retryMs")).toInt();
    EXPECT_TRUE(browser.WaitFor(Link("link-state", "lost (reconnecting…)", "bad"), 100));
    for (auto &o : others)
        o->Reset();
    EXPECT_TRUE(browser.WaitFor(Link("link-state", "live", "good") + " && " + RowValue("D100")
                                    + " === '1234'",
                                2 * fxhost::WebServer::kHeartbeatMs + 10000))
        << qPrintable(browser.Evaluate(QStringLiteral("document.body.innerText")).toString());
    EXPECT_EQ(browser.Evaluate(QStringLiteral("retryMs")).toInt(), 1000);
}

namespace {

// A sample of a scrape: its value, or -1 where the line is not there.
double SampleOf(const std::string &text, const std::string &series)
{
    const size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos)
        return -1;
    return std::strtod(text.c_str() + at + series.size() + 2, nullptr);
}

int PromtoolCheck(const std::string &text, QString *said)
{
    QProcess promtool;
    promtool.start(QStringLiteral("promtool"),
                   {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!promtool.waitForStarted(10000))
        return -1;
    promtool.write(QByteArray::fromStdString(text));
    promtool.closeWriteChannel();
    promtool.waitForFinished(30000);
    *said = QString::fromUtf8(promtool.readAll() + promtool.readAllStandardError());
    return promtool.exitCode();
}

}  // namespace

// A scrape of a live run: what promtool accepts, from the page's snapshot,
// behind the Host guard, and following the controller's link.
TEST_F(Web, MetricsOfALiveRunFollowTheLinkBehindTheHostGuard)
{
    ASSERT_TRUE(sim.ready);
    WebHost host(Args({"--timeout", "100", "--retries", "0", "D100", "M0:8"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    std::string text;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto r = host.Client()->Get("/metrics");
            text = r && r->status == 200 ? r->body : std::string();
            return SampleOf(text, "fxhost_replies_total") > 0;
        },
        10000))
        << text;
    const auto r = host.Client()->Get("/metrics");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    QString said;
    EXPECT_EQ(PromtoolCheck(r->body, &said), 0) << qPrintable(said) << r->body;
    EXPECT_TRUE(said.trimmed().isEmpty()) << qPrintable(said);
    EXPECT_EQ(SampleOf(r->body, "fxhost_variables"), 2) << r->body;
    EXPECT_EQ(SampleOf(r->body, "fxhost_line_baud"), 9600) << r->body;
    EXPECT_EQ(SampleOf(r->body, "fxhost_controller_link{state=\"connected\"}"), 1) << r->body;

    // Another name for the server: refused, as every route is.
    RawClient other(host.port);
    other.Send("GET /metrics HTTP/1.1\r\nHost: attacker.example:" + std::to_string(host.port)
               + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(other.Receive()), "421");

    sim.server.SetAnswering(false);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto now = host.Client()->Get("/metrics");
            text = now ? now->body : std::string();
            return SampleOf(text, "fxhost_controller_link{state=\"lost\"}") == 1
                   && SampleOf(text, "fxhost_variables_not_current") == 2;
        },
        10000))
        << text;
    EXPECT_GT(SampleOf(text, "fxhost_failed_replies_total{kind=\"no_reply\"}"), 0) << text;
}

// Debian's Prometheus scrapes a live fxhost, and what it stored comes back
// through its HTTP API.
TEST_F(Web, RealTimePrometheusScrapesALiveRun)
{
    ASSERT_TRUE(sim.ready);
    WebHost host(Args({"D100"}));
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    fxtest::PrometheusServer prometheus(host.port);
    ASSERT_TRUE(prometheus.Running()) << qPrintable(prometheus.Log());
    const QString requests = prometheus.Query(QStringLiteral("fxhost_requests_total"), 30000);
    EXPECT_GT(requests.toDouble(), 0) << qPrintable(prometheus.Log());
    EXPECT_EQ(prometheus.Query(QStringLiteral("fxhost_controller_link{state=\"connected\"}"), 5000),
              QStringLiteral("1"));
    EXPECT_EQ(prometheus.Query(QStringLiteral("up{job=\"fxhost\"}"), 5000), QStringLiteral("1"));
}

// The frame log is read on the server's threads while the exchange thread
// keeps frames in it: asked again and again during a live run against
// fxsim, every answer is whole JSON whose frames are numbered one after
// another, each a --trace line. Under ThreadSanitizer the same run tells a
// frame kept without the lock (WebHost fails on the report).
TEST_F(Web, TheFrameLogReadWhileTheLoopRunsIsAlwaysWellFormed)
{
    WebHost host({"--driver", FX_DRIVER_PATH, "--sim", FXSIM_PATH, "--sim-arg=--live", "D100:4",
                  "M0:16", "--interval", "20"});
    ASSERT_GT(host.port, 0) << qPrintable(host.Errors());
    static const QRegularExpression kTraceLine(QStringLiteral("^ *\\d+\\.\\d{6} [<>] \\S.*$"));
    bool first = true;
    qint64 firstLast = -1;
    qint64 last = -1;
    for (int i = 0; i < 200; ++i) {
        const auto r = host.Client()->Get("/api/page");
        ASSERT_TRUE(r) << i;
        ASSERT_EQ(r->status, 200) << i;
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r->body),
                                                          &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << i << " " << r->body.substr(0, 200);
        ASSERT_TRUE(doc.isObject()) << i;
        const QJsonArray frames = doc.object().value(QStringLiteral("frames")).toArray();
        ASSERT_LE(frames.size(), fxhost::FrameLog::kKept) << i;
        qint64 previous = -1;
        for (const QJsonValue &v : frames) {
            const QJsonObject f = v.toObject();
            const qint64 n = qint64(f.value(QStringLiteral("n")).toDouble());
            const QString text = f.value(QStringLiteral("text")).toString();
            if (previous >= 0) {
                ASSERT_EQ(n, previous + 1) << i;
            }
            ASSERT_TRUE(kTraceLine.match(text).hasMatch()) << i << " " << qPrintable(text);
            previous = n;
        }
        // Never a frame forgotten that was shown before, never one renumbered.
        ASSERT_GE(previous, last) << i;
        last = previous;
        if (first)
            firstLast = previous;
        first = false;
        // Spread over a few seconds of the loop, not the first few frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(last, firstLast) << "frames came while the log was read";
    EXPECT_TRUE(host.Running()) << qPrintable(host.Errors());
}

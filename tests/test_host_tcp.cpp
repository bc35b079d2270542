// SPDX-License-Identifier: MIT
// fxhost's TCP line on its own: endpoints, the retry delays, and replies that
// come through a socket in pieces, against a listener of the test's own on
// 127.0.0.1.
#include "host/exchange/exchange.h"
#include "host/line/tcpline.h"
#include "host/line/trackedline.h"
#include "net/tcp.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace fxhost;
using fxtest::FakeClock;

namespace {

struct EndpointCase {
    const char *text;
    bool anyPort;
    bool ok;
    const char *host;
    int port;
};

const EndpointCase kEndpoints[] = {
    {"127.0.0.1:4001", false, true, "127.0.0.1", 4001},
    {"gateway.local:65535", false, true, "gateway.local", 65535},
    {"[::1]:502", false, true, "::1", 502},
    {"0.0.0.0:0", true, true, "0.0.0.0", 0},
    {"127.0.0.1:0", false, false, "", 0},
    {"127.0.0.1:65536", false, false, "", 0},
    {"127.0.0.1:", false, false, "", 0},
    {"127.0.0.1:40x1", false, false, "", 0},
    {":4001", false, false, "", 0},
    {"127.0.0.1", false, false, "", 0},
    {"::1:502", false, false, "", 0},
    {"[::1]502", false, false, "", 0},
};

}  // namespace

TEST(TcpEndpoint, TakesHostAndPortAndRefusesTheRest)
{
    for (const EndpointCase &c : kEndpoints) {
        fxnet::Endpoint e;
        std::string error;
        ASSERT_EQ(fxnet::ParseEndpoint(c.text, c.anyPort, &e, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(e.host, c.host) << c.text;
            EXPECT_EQ(e.port, c.port) << c.text;
            EXPECT_EQ(fxnet::EndpointText(e), c.text);
        } else {
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
}

TEST(TcpRetry, TheDelayDoublesUpToItsCap)
{
    const std::pair<int, qint64> cases[] = {{1, 100000},  {2, 200000},    {3, 400000},
                                            {5, 1600000}, {6, 3200000},   {7, 5000000},
                                            {8, 5000000}, {1000, 5000000}};
    for (const auto &c : cases)
        EXPECT_EQ(RetryDelayUs(c.first), c.second) << c.first;
}

namespace {

// A listener on an ephemeral port of 127.0.0.1 and the one client it takes.
struct Listener {
    Listener()
    {
        std::string error;
        fd = fxnet::ListenTcp({"127.0.0.1", 0}, &error);
        endpoint = fxnet::LocalEndpointOf(fd);
    }
    ~Listener()
    {
        if (peer >= 0)
            close(peer);
        close(fd);
    }
    bool Accept()
    {
        for (int i = 0; i < 100 && peer < 0; ++i) {
            peer = fxnet::AcceptTcp(fd);
            if (peer < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return peer >= 0;
    }
    int fd = -1;
    int peer = -1;
    fxnet::Endpoint endpoint;
};

// Writes the pieces `gapMs` apart on a thread of its own.
std::thread SendPieces(int fd, std::vector<std::string> pieces, int gapMs)
{
    return std::thread([fd, pieces, gapMs] {
        for (const std::string &p : pieces) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            (void)!write(fd, p.data(), p.size());
        }
    });
}

}  // namespace

TEST(TcpLine, CollectsAReplyThatComesInPiecesAndCountsTheTimeOutOverTheWhole)
{
    struct Case {
        int gapMs;
        int timeoutMs;
        bool whole;
    } const cases[] = {{5, 2000, true}, {150, 200, false}};
    for (const Case &c : cases) {
        Listener server;
        SteadyClock clock;
        QStringList notices;
        QString error;
        auto line = TcpLine::Open(
            server.endpoint, clock, [&](const QString &n) { notices << n; }, &error);
        ASSERT_TRUE(line && line->Connected()) << qPrintable(error);
        ASSERT_TRUE(server.Accept());
        // Three pieces, gapMs apart: all of them within the time-out, or not.
        std::thread t = SendPieces(server.peer,
                                   {"\x02"
                                    "34",
                                    "12",
                                    "\x03"
                                    "CD"},
                                   c.gapMs);
        // Collected as the exchange loop collects a reply to a read of its own.
        TrackedLine tracked(*line, clock);
        char request[FX3U_READ_FRAME_LENGTH];
        Fx3uReadFrame(request, FX3U_D0_READ_ADDRESS, 2);
        const qint64 timeoutUs = qint64(c.timeoutMs) * 1000;
        const int id = tracked.SendFrame(QByteArray(request, FX3U_READ_FRAME_LENGTH), 8, timeoutUs,
                                         "a read", &error);
        EXPECT_NE(id, 0) << qPrintable(error);
        TrackedLine::Heard heard;
        EXPECT_TRUE(tracked.Listen(clock.NowUs() + timeoutUs, id, &heard, &error));
        const QByteArray reply = heard.answered ? heard.bytes : heard.failed;
        t.join();
        if (c.whole)
            EXPECT_EQ(reply, QByteArray("\x02"
                                        "3412\x03"
                                        "CD"));
        else
            EXPECT_EQ(reply, QByteArray("\x02"
                                        "34"));
        EXPECT_TRUE(notices.isEmpty()) << qPrintable(notices.join('\n'));
    }
}

TEST(TcpLine, WithoutAConnectionSendingLosesTheBytesAndReceivingWaitsOutTheTimeOut)
{
    int port;
    {
        Listener gone;
        port = gone.endpoint.port;
    }
    FakeClock clock;
    QStringList notices;
    QString error;
    auto line = TcpLine::Open(
        {"127.0.0.1", port}, clock, [&](const QString &n) { notices << n; }, &error);
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->Connected());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].endsWith("Connection refused; trying again in 0.1 s"))
        << qPrintable(notices[0]);
    // Before the retry is due no attempt is made: no second notice.
    EXPECT_TRUE(line->Send(QByteArray("\x05"), &error));
    EXPECT_EQ(notices.size(), 1);
    QByteArray got;
    const qint64 before = clock.now;
    EXPECT_TRUE(line->Receive(&got, 1, 300000, &error));
    EXPECT_EQ(clock.now - before, 300000);
    EXPECT_TRUE(got.isEmpty());
    // Now it is due: the next attempt fails again, with twice the delay.
    EXPECT_TRUE(line->Send(QByteArray("\x05"), &error));
    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices[1].endsWith("trying again in 0.2 s")) << qPrintable(notices[1]);
}

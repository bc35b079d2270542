// SPDX-License-Identifier: MIT
// The speed switch as the simulated controller takes it: the command, the
// rate after it, a restart back to 9600, and a pseudo-terminal whose two
// ends must run at the same rate to understand each other.
#include "serial/line.h"
#include "sim/faults.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/server.h"
#include "sim/session.h"
#include "sim/speed.h"
#include "test_sim_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using simtest::Frame;
using simtest::kAck;
using simtest::kD100Reply;
using simtest::kEnq;
using simtest::kNak;
using simtest::kReadD100;

// Checksums worked out by hand: 'A' 0x41 + code + ETX 0x03.
const std::string kTo19200 = Frame("A1", "75");
const std::string kTo57600 = Frame("A3", "77");
const std::string kTo115200 = Frame("A5", "79");
const std::string kUnknownRate = Frame("A4", "78");
// Read of D100 (0x40C8, 2 bytes) and its answer when D100 holds 1234.

}  // namespace

TEST(SpeedSwitch, TheCommandNamesFourRates)
{
    const std::pair<const char *, int> cases[] = {
        {"A1", 19200}, {"A2", 38400}, {"A3", 57600}, {"A5", 115200}, {"A4", -1},
        {"A0", -1},    {"A", -1},     {"A55", -1},   {"E00", 0},     {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fxsim::SwitchedBaud(c.first), c.second) << c.first;
}

TEST(SpeedSwitch, TheSessionAcknowledgesAKnownRateAndNaksAnUnknownOne)
{
    fxsim::Memory memory;
    fxsim::Options options;
    const struct {
        std::string frame;
        std::string reply;
        int baudAfter;
    } cases[] = {
        {kTo115200, kAck, 115200},
        {kTo19200, kAck, 19200},
        {kUnknownRate, kNak, 0},
        {Frame("A5", "78"), kNak, 0},  // wrong checksum
    };
    for (const auto &c : cases) {
        fxsim::Session session(memory, options);
        const std::vector<fxsim::Outgoing> out = session.Feed(c.frame, 0);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].bytes, c.reply);
        EXPECT_EQ(out[0].baudAfter, c.baudAfter);
    }
}

TEST(SpeedSwitch, ASwitchLostOnTheLineHappensButOneAnsweredWithNakDoesNot)
{
    fxsim::Memory memory;
    const struct {
        double fxsim::Faults::*fault;
        int baudAfter;
    } cases[] = {{&fxsim::Faults::drop, 115200},
                 {&fxsim::Faults::corrupt, 115200},
                 {&fxsim::Faults::nak, 0}};
    for (const auto &c : cases) {
        fxsim::Options options;
        options.faults.*c.fault = 1;
        fxsim::Session session(memory, options);
        const std::vector<fxsim::Outgoing> out = session.Feed(kTo115200, 0);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NE(out[0].bytes, kAck);
        EXPECT_EQ(out[0].baudAfter, c.baudAfter);
        EXPECT_EQ(session.Counts().switches, c.baudAfter ? 1u : 0u);
    }
}

TEST(SpeedSwitch, ARestartAfterTheNthRequestTakesThePortBackTo9600EvenWithoutAReply)
{
    fxsim::Memory memory;
    fxsim::Options options;
    options.resetAfter = 3;
    options.faults.drop = 1;  // no reply at all: the restart happens anyway
    fxsim::Session session(memory, options);
    for (int i = 1; i <= 5; ++i) {
        const std::vector<fxsim::Outgoing> out = session.Feed(kReadD100, i * 1000);
        if (i == 3) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].bytes, "");
            EXPECT_EQ(out[0].baudAfter, 9600);
        } else {
            EXPECT_TRUE(out.empty()) << i;  // once only
        }
    }
    EXPECT_EQ(session.Counts().restarts, 1u);
}

namespace {

constexpr int kPatienceMs = 5000;

// The host's end of the pseudo-terminal, raw, at a rate of its own.
class HostEnd {
public:
    explicit HostEnd(const std::string &path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) { }
    ~HostEnd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool SetRate(int baud)
    {
        fxserial::LineSettings line;
        line.baud = baud;
        return fxserial::ApplyLineSettings(fd_, line) == fxserial::LineError::None;
    }
    // The request, then what comes within a moment (at most `size` bytes).
    std::string Exchange(const std::string &request, size_t size, int waitMs = kPatienceMs)
    {
        if (write(fd_, request.data(), request.size()) != ssize_t(request.size()))
            return "write failed";
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (got.size() < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p {fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                break;
            char buffer[256];
            const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, size - got.size()));
            if (n <= 0)
                break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

struct PtyServer {
    explicit PtyServer(const fxsim::Options &options) : server(memory, options)
    {
        memory.Set("D", 100, 1234);
        std::string error;
        ready = server.OpenPty(&error) && server.Start();
    }
    fxsim::Memory memory;
    fxsim::Server server;
    bool ready = false;
};

}  // namespace

TEST(SpeedSwitch, OnThePseudoTerminalThePortFollowsTheSwitchAndHearsOnlyItsOwnRate)
{
    fxsim::Options options;
    options.pace = true;
    PtyServer plc(options);
    ASSERT_TRUE(plc.ready);
    HostEnd host(plc.server.SlavePath());
    ASSERT_TRUE(host.ok());
    // An unknown rate code changes nothing.
    EXPECT_EQ(host.Exchange(kEnq, 1), kAck);
    EXPECT_EQ(host.Exchange(kUnknownRate, 1), kNak);
    EXPECT_EQ(host.Exchange(kReadD100, kD100Reply.size()), kD100Reply);
    // A known one is acknowledged at 9600; after it the port runs at 115200.
    EXPECT_EQ(host.Exchange(kTo115200, 1), kAck);
    EXPECT_EQ(host.Exchange(kReadD100, kD100Reply.size(), 300), "");  // heard as noise
    EXPECT_EQ(plc.server.Counts().misheard, 1u);
    ASSERT_TRUE(host.SetRate(115200));
    EXPECT_EQ(host.Exchange(kReadD100, kD100Reply.size()), kD100Reply);
    EXPECT_EQ(plc.server.Counts().switches, 1u);
}

TEST(SpeedSwitch, OnThePseudoTerminalARestartTakesThePortBackTo9600)
{
    fxsim::Options options;
    options.resetAfter = 3;  // the switch, a read, and then the restart
    PtyServer plc(options);
    ASSERT_TRUE(plc.ready);
    HostEnd host(plc.server.SlavePath());
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(host.Exchange(kTo57600, 1), kAck);
    ASSERT_TRUE(host.SetRate(57600));
    EXPECT_EQ(host.Exchange(kReadD100, kD100Reply.size()), kD100Reply);
    EXPECT_EQ(host.Exchange(kReadD100, kD100Reply.size()), kD100Reply);  // the third
    EXPECT_EQ(host.Exchange(kReadD100, kD100Reply.size(), 300), "");
    ASSERT_TRUE(host.SetRate(9600));
    EXPECT_EQ(host.Exchange(kReadD100, kD100Reply.size()), kD100Reply);
    EXPECT_EQ(plc.server.Counts().restarts, 1u);
}

// SPDX-License-Identifier: MIT
// fxsim's capture reader on the blocks fxhost's writer makes: the replay
// reads what the host captures.
#include "host/capture/pcapng.h"
#include "sim/capture.h"
#include "sim/replay.h"
#include "test_sim_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using simtest::Frame;

std::string Bytes(const QByteArray &b)
{
    return std::string(b.constData(), size_t(b.size()));
}

TEST(ReplayOfFxhostsWriter, ReadsAndPairsWhatTheHostCaptures)
{
    const std::string read = Frame("E0040C802", "E9");
    const std::string reply = Frame("3412", "CD");
    const std::string stale = "\x15";
    const qint64 t0 = 1700000000123456;
    using fxhost::Direction;
    const QByteArray file =
        fxhost::SectionHeaderBlock() + fxhost::InterfaceDescriptionBlock("/dev/ttyUSB0", "9600 7E1")
        + fxhost::EnhancedPacketBlock(t0, Direction::Outbound, QByteArray::fromStdString(read))
        + fxhost::EnhancedPacketBlock(t0 + 5, Direction::Inbound, QByteArray::fromStdString(stale),
                                      QStringList {"discarded"})
        + fxhost::EnhancedPacketBlock(t0 + 17345, Direction::Inbound,
                                      QByteArray::fromStdString(reply), QStringList {"result 1"})
        + fxhost::EnhancedPacketBlock(t0 + 20000, Direction::Outbound,
                                      QByteArray::fromStdString(read))
        + fxhost::EnhancedPacketBlock(t0 + 253000, Direction::Inbound, QByteArray(),
                                      QStringList {"result 41"});
    std::vector<fxsim::CapturedPacket> packets;
    std::string error;
    ASSERT_TRUE(fxsim::ParseCapture(Bytes(file), &packets, &error)) << error;
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0].timeUs, t0);
    EXPECT_EQ(packets[0].direction, fxsim::PacketDirection::Outbound);
    EXPECT_EQ(packets[1].direction, fxsim::PacketDirection::Inbound);
    EXPECT_EQ(packets[1].comment, "discarded");
    EXPECT_EQ(packets[2].data, reply);
    EXPECT_EQ(packets[4].comment, "result 41");
    const std::vector<fxsim::CapturedExchange> pairs = fxsim::PairExchanges(packets);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].request, read);
    EXPECT_EQ(pairs[0].reply, reply);
    EXPECT_EQ(pairs[0].turnaroundUs, 17345);
    EXPECT_EQ(pairs[1].reply, "");
}

}  // namespace

// SPDX-License-Identifier: MIT
// fxsim --replay on captures made in the test: the reader against the file
// format, the pairing of requests and replies, the queue per request, the
// memory seeded from the captured reads, and a session that answers from
// them, on a clock the test passes in.
#include "sim/capture.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/replay.h"
#include "sim/session.h"
#include "support/pcapng_bytes.h"
#include "test_sim_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using fxsim::CapturedExchange;
using fxsim::CapturedPacket;
using fxsim::PacketDirection;
using fxtest::CaptureBytes;
using fxtest::InterfaceDescription;
using fxtest::PacketBlock;
using fxtest::SectionHeader;
using simtest::Frame;
using simtest::kAck;
using simtest::kEnq;
using simtest::kNak;
using simtest::kReadD100;

// D100 (0x40C8) one word, and two words holding 0x1234 and 0x5678.
const std::string kD100Is1234 = Frame("3412", "CD");
const std::string kReadD100x2 = Frame("E0040C804", "EB");
const std::string kD100x2Reply = Frame("34127856", "A7");
// D101 alone and D500 (0x43E8), R0 by E06, and the switch to 115200.
const std::string kReadD101 = Frame("E0040CA02", "F2");
const std::string kReadD500 = Frame("E0043E802", "EE");
const std::string kReadR0 = Frame("E06000002", "D0");
const std::string kR0Is43 = Frame("2B00", "D7");
const std::string kSwitch115200 = Frame("A5", "79");

std::vector<CapturedPacket> Parse(const std::string &bytes, std::string *error = nullptr)
{
    std::vector<CapturedPacket> packets;
    std::string why;
    EXPECT_TRUE(fxsim::ParseCapture(bytes, &packets, &why)) << why;
    if (error)
        *error = why;
    return packets;
}

TEST(CaptureReader, ReadsEachFramesTimeDirectionBytesAndComment)
{
    const std::string bytes = SectionHeader() + InterfaceDescription()
                              + PacketBlock(1000001, fxtest::kOutbound, kReadD100)
                              + PacketBlock(1000250, fxtest::kInbound, kD100Is1234, "result 1")
                              + PacketBlock(1000300, fxtest::kInbound, "", "discarded")
                              + PacketBlock(1000400, 0, "xyz");
    const std::vector<CapturedPacket> p = Parse(bytes);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].timeUs, 1000001);
    EXPECT_EQ(p[0].direction, PacketDirection::Outbound);
    EXPECT_EQ(p[0].data, kReadD100);
    EXPECT_EQ(p[0].comment, "");
    EXPECT_EQ(p[1].timeUs, 1000250);
    EXPECT_EQ(p[1].direction, PacketDirection::Inbound);
    EXPECT_EQ(p[1].data, kD100Is1234);
    EXPECT_EQ(p[1].comment, "result 1");
    EXPECT_EQ(p[2].data, "");
    EXPECT_EQ(p[2].comment, "discarded");
    EXPECT_EQ(p[3].direction, PacketDirection::Unknown);
}

TEST(CaptureReader, TakesTheInterfacesTimeResolution)
{
    struct Case {
        uint8_t tsResol;
        uint64_t units;
        int64_t us;
    };
    const Case cases[] = {
        {6, 123456789, 123456789}, {3, 1234, 1234000},         {9, 1234567, 1234},
        {0, 2, 2000000},           {0x80 | 10, 1024, 1000000},  // 2^-10 s
    };
    for (const Case &c : cases) {
        const std::vector<CapturedPacket> p = Parse(
            SectionHeader() + InterfaceDescription(147, c.tsResol)
            + PacketBlock(c.units, fxtest::kOutbound, kReadD100));
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].timeUs, c.us) << int(c.tsResol);
    }
}

// A host killed while writing leaves a block cut off: what came before stands.
TEST(CaptureReader, LeavesOutABlockCutOffAtTheEnd)
{
    const std::string whole = SectionHeader() + InterfaceDescription()
                              + PacketBlock(1, fxtest::kOutbound, kReadD100);
    const std::string last = PacketBlock(2, fxtest::kInbound, kD100Is1234, "result 1");
    for (size_t cut = 0; cut < last.size(); ++cut) {
        const std::vector<CapturedPacket> p = Parse(whole + last.substr(0, cut));
        ASSERT_EQ(p.size(), 1u) << cut;
        EXPECT_EQ(p[0].data, kReadD100);
        // And it tells where the cut block began.
        std::vector<CapturedPacket> packets;
        std::string why;
        size_t cutAt = 0;
        ASSERT_TRUE(fxsim::ParseCapture(whole + last.substr(0, cut), &packets, &why, &cutAt));
        EXPECT_EQ(cutAt, cut == 0 ? fxsim::kWhole : whole.size()) << cut;
    }
}

TEST(CaptureReader, RefusesWhatIsNoCaptureOfThePort)
{
    std::string badLength = SectionHeader() + InterfaceDescription()
                            + PacketBlock(1, fxtest::kOutbound, kReadD100);
    badLength[badLength.size() - 4] ^= 4;  // the closing length
    std::string oddLength = SectionHeader() + InterfaceDescription();
    oddLength += PacketBlock(1, fxtest::kOutbound, kReadD100);
    oddLength[SectionHeader().size() + 4] = 13;
    struct Case {
        std::string bytes;
        const char *says;
    };
    const Case cases[] = {
        {"", "does not begin with a section header"},
        {"not a capture at all, just some text", "does not begin with a section header"},
        {SectionHeader(0x4D3C2B1A) + InterfaceDescription(), "not little-endian"},
        {InterfaceDescription() + SectionHeader(), "does not begin with a section header"},
        {SectionHeader() + InterfaceDescription(1), "link type 1, not LINKTYPE_USER0"},
        {SectionHeader() + PacketBlock(1, fxtest::kOutbound, kReadD100), "undescribed interface"},
        {badLength, "two lengths differ"},
        {oddLength, "impossible length"},
    };
    for (const Case &c : cases) {
        std::vector<CapturedPacket> packets;
        std::string error;
        EXPECT_FALSE(fxsim::ParseCapture(c.bytes, &packets, &error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(CaptureReader, SkipsBlocksOfOtherKinds)
{
    const std::string statistics = fxtest::PcapngBlock(5, std::string(20, '\0'));
    const std::vector<CapturedPacket> p = Parse(
        SectionHeader() + InterfaceDescription() + statistics
        + PacketBlock(1, fxtest::kOutbound, kReadD100) + statistics);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].data, kReadD100);
}

std::vector<CapturedExchange> Pairs(const CaptureBytes &c)
{
    return fxsim::PairExchanges(Parse(c.Bytes()));
}

struct PairCase {
    const char *what;
    CaptureBytes capture;
    std::vector<CapturedExchange> expected;  // request, reply, turnaround
};

TEST(ReplayPairing, PairsEachRequestWithTheReplyItGotNotWithDiscardedInput)
{
    const PairCase cases[] = {
        {"a request and its reply",
         CaptureBytes().Out(kReadD100).In(kD100Is1234, "result 1", 250),
         {{kReadD100, kD100Is1234, 250}}},
        {"nothing came before the next request: a silence",
         CaptureBytes().Out(kReadD500).Out(kEnq).In(kAck, "result 1", 40),
         {{kReadD500, "", 0}, {kEnq, kAck, 40}}},
        {"an empty reply is a silence",
         CaptureBytes().Out(kReadD500).In("", "result 41", 233000),
         {{kReadD500, "", 0}}},
        {"stale input before the reply is not its answer",
         CaptureBytes().Out(kReadD100).In(kNak, "discarded", 10).In(kD100Is1234, "result 1", 300),
         {{kReadD100, kD100Is1234, 310}}},
        {"a late reply after a silence answers nothing",
         CaptureBytes()
             .Out(kReadD100)
             .In("", "result 41", 233000)
             .In(kD100Is1234, "discarded", 50000)
             .Out(kReadD100)
             .In(kD100Is1234, "result 1", 900),
         {{kReadD100, "", 0}, {kReadD100, kD100Is1234, 900}}},
        {"only a discarded one came: a silence",
         CaptureBytes().Out(kReadD100).In(kD100Is1234, "discarded", 300000),
         {{kReadD100, "", 0}}},
        {"the first reply counts",
         CaptureBytes().Out(kReadR0).In(kNak, "result 3", 20).In(kR0Is43, "result 1", 20),
         {{kReadR0, kNak, 20}}},
        {"input before any request answers nothing",
         CaptureBytes().In(kAck).Out(kReadR0).In(kR0Is43, "result 1", 70),
         {{kReadR0, kR0Is43, 70}}},
        {"a cut reply is what came",
         CaptureBytes().Out(kReadD100x2).In(kD100x2Reply.substr(0, 5), "result 41", 233000),
         {{kReadD100x2, kD100x2Reply.substr(0, 5), 233000}}},
    };
    for (const PairCase &c : cases) {
        const std::vector<CapturedExchange> got = Pairs(c.capture);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].request, c.expected[i].request) << c.what << " #" << i;
            EXPECT_EQ(got[i].reply, c.expected[i].reply) << c.what << " #" << i;
            EXPECT_EQ(got[i].turnaroundUs, c.expected[i].turnaroundUs) << c.what << " #" << i;
        }
    }
}

TEST(ReplayQueue, GivesEachRequestItsRepliesInCaptureOrderThenFromTheFirstAgain)
{
    fxsim::Replay replay({{kReadD100, kNak, 10},
                          {kReadR0, kR0Is43, 20},
                          {kReadD100, "", 0},
                          {kReadD100, kD100Is1234, 30}});
    EXPECT_EQ(replay.DistinctRequests(), 2u);
    const std::string d100[] = {kNak, "", kD100Is1234, kNak, "", kD100Is1234, kNak};
    for (size_t i = 0; i < std::size(d100); ++i) {
        const auto e = replay.Next(kReadD100);
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->reply, d100[i]) << i;
        // R0's queue goes its own way.
        const auto r0 = replay.Next(kReadR0);
        ASSERT_TRUE(r0);
        EXPECT_EQ(r0->reply, kR0Is43);
        EXPECT_EQ(r0->turnaroundUs, 20);
    }
    EXPECT_FALSE(replay.Next(kReadD101));
    // The same bytes but one: another request.
    EXPECT_FALSE(replay.Next(kReadD100.substr(0, kReadD100.size() - 1)));
}

TEST(ReplayQueue, TellsOfARequestItDoesNotHoldOnce)
{
    fxsim::Replay replay({{kReadD100, kD100Is1234, 10}});
    EXPECT_TRUE(replay.FirstMiss(kReadD101));
    EXPECT_FALSE(replay.FirstMiss(kReadD101));
    EXPECT_TRUE(replay.FirstMiss(kReadD500));
    EXPECT_FALSE(replay.FirstMiss(kReadD101));
    EXPECT_EQ(fxsim::MissNote(kReadD101),
              "fxsim: replay: no reply captured for \"\\x02E0040CA02\\x03F2\"; answered from "
              "memory\n");
}

struct SeedCase {
    const char *what;
    std::vector<CapturedExchange> exchanges;
    const char *area;
    int number;
    uint32_t value;
};

TEST(ReplaySeed, PutsWhatTheCapturedReadsReturnedIntoMemory)
{
    // The classic read 0 of D100: 0x1000 + 200.
    const std::string classicD100 = Frame("010C802", "71");
    const std::string r0x4 = Frame("E06000008", "D6");  // R0..R3
    const SeedCase cases[] = {
        {"E00, one word", {{kReadD100, kD100Is1234, 1}}, "D", 100, 0x1234},
        {"E00, the second word", {{kReadD100x2, kD100x2Reply, 1}}, "D", 101, 0x5678},
        {"E06", {{kReadR0, kR0Is43, 1}}, "R", 0, 43},
        {"E06, the last of four", {{r0x4, Frame("0100020003000400", "0D"), 1}}, "R", 3, 4},
        {"classic 0", {{classicD100, kD100Is1234, 1}}, "D", 100, 0x1234},
        {"the later read wins",
         {{kReadD100, kD100Is1234, 1}, {kReadD100x2, Frame("0100FFFF", "DC"), 1}},
         "D",
         100,
         1},
        {"a bad checksum is no value", {{kReadD100, Frame("3412", "CE"), 1}}, "D", 100, 0},
        {"a cut reply is no value", {{kReadD100, kD100Is1234.substr(0, 5), 1}}, "D", 100, 0},
        {"a reply of another length is no value", {{kReadD100, kD100x2Reply, 1}}, "D", 100, 0},
        {"a NAK is no value", {{kReadD100, kNak, 1}}, "D", 100, 0},
        {"a silence is no value", {{kReadD100, "", 0}}, "D", 100, 0},
        {"a write is no read", {{Frame("E1040C8023412", "B4"), kAck, 1}}, "D", 100, 0},
        {"a read with a bad checksum is no read",
         {{Frame("E0040C802", "E8"), kD100Is1234, 1}},
         "D",
         100,
         0},
    };
    for (const SeedCase &c : cases) {
        fxsim::Memory memory;
        const int taken = fxsim::Replay(c.exchanges).Seed(memory);
        EXPECT_EQ(memory.Get(c.area, c.number).value_or(0xDEAD), c.value) << c.what;
        EXPECT_EQ(taken > 0, c.value != 0) << c.what;
    }
}

// A session answering from a replay of `exchanges`, memory seeded.
class ReplaySessionTest : public ::testing::Test {
protected:
    void Start(const std::vector<CapturedExchange> &exchanges, bool timing = false,
               bool pace = false)
    {
        options.replay = std::make_shared<fxsim::Replay>(exchanges);
        options.replay->Seed(memory);
        options.replayTiming = timing;
        options.pace = pace;
        session = std::make_unique<fxsim::Session>(memory, options);
    }
    std::vector<fxsim::Outgoing> Ask(const std::string &request, int64_t nowUs = 1000)
    {
        return session->Feed(request, nowUs);
    }

    fxsim::Memory memory;
    fxsim::Options options;
    std::unique_ptr<fxsim::Session> session;
};

TEST_F(ReplaySessionTest, AnswersWhatWasCapturedNakSilenceCutOrGood)
{
    const std::string cut = kD100Is1234.substr(0, 4);
    Start({{kReadD100, kNak, 10},
           {kReadD100, "", 0},
           {kReadD100, cut, 20},
           {kReadD100, kD100Is1234, 30},
           {kEnq, kNak, 5}});  // so that a NAK tells the capture's answer from fxsim's
    // Empty: nothing goes out.
    const std::string expected[] = {kNak, "", "\x02" + std::string("341"), kD100Is1234, kNak};
    for (size_t i = 0; i < std::size(expected); ++i) {
        const std::vector<fxsim::Outgoing> out = Ask(kReadD100, int64_t(i) * 1000);
        if (expected[i].empty()) {
            EXPECT_TRUE(out.empty()) << i;
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << i;
        EXPECT_EQ(out[0].bytes, expected[i]) << i;
        EXPECT_EQ(out[0].request, kReadD100);
        EXPECT_EQ(out[0].dueUs, int64_t(i) * 1000) << i;  // no --replay-timing: at once
    }
    const std::vector<fxsim::Outgoing> enq = Ask(kEnq);
    ASSERT_EQ(enq.size(), 1u);
    EXPECT_EQ(enq[0].bytes, kNak);
}

TEST_F(ReplaySessionTest, AnswersARequestTheCaptureDoesNotHoldFromTheSeededMemory)
{
    Start({{kReadD100x2, kD100x2Reply, 10}, {kReadD500, kNak, 10}});
    const std::vector<fxsim::Outgoing> out = Ask(kReadD101);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, Frame("7856", "DD"));  // 0x5678, from the D100:2 reply
    // A write the capture does not hold goes into memory, and is read back so.
    const std::vector<fxsim::Outgoing> write = Ask(Frame("E1040CA020900", "BC"));
    ASSERT_EQ(write.size(), 1u);
    EXPECT_EQ(write[0].bytes, kAck);
    EXPECT_EQ(memory.Get("D", 101).value_or(0), 9u);
    EXPECT_EQ(Ask(kReadD500).at(0).bytes, kNak);  // captured, whatever memory holds
}

TEST_F(ReplaySessionTest, SwitchesTheRateWhenTheCapturedControllerAcknowledged)
{
    Start({{kSwitch115200, kAck, 10}, {kSwitch115200, kNak, 10}, {kSwitch115200, "", 0}});
    const std::vector<fxsim::Outgoing> acked = Ask(kSwitch115200);
    ASSERT_EQ(acked.size(), 1u);
    EXPECT_EQ(acked[0].bytes, kAck);
    EXPECT_EQ(acked[0].baudAfter, 115200);
    const std::vector<fxsim::Outgoing> naked = Ask(kSwitch115200);
    ASSERT_EQ(naked.size(), 1u);
    EXPECT_EQ(naked[0].bytes, kNak);
    EXPECT_EQ(naked[0].baudAfter, 0);
    EXPECT_TRUE(Ask(kSwitch115200).empty());
}

struct TimingCase {
    bool pace;
    int64_t turnaroundUs;
    int64_t dueAfterTakenUs;
};

// The reply's first byte reaches the host the captured turnaround after the
// request's first byte left it: paced at 9600 7E1 (10 bits, 1041.67 us a
// character) the request of 13 characters took 13541.7 us to come in and the
// reply's first character takes 1041.7 us to go out.
TEST_F(ReplaySessionTest, WithReplayTimingAnswersAfterTheCapturedTurnaround)
{
    const TimingCase cases[] = {
        {false, 250, 250}, {false, 87000, 87000}, {true, 87000, 87000 - 14583},
        {true, 14583, 0},  {true, 5000, 0},  // never before the request is in
    };
    for (const TimingCase &c : cases) {
        memory.Clear();
        Start({{kReadD100, kD100Is1234, c.turnaroundUs}}, true, c.pace);
        const std::vector<fxsim::Outgoing> out = Ask(kReadD100, 50000);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].dueUs - 50000, c.dueAfterTakenUs) << c.pace << " " << c.turnaroundUs;
    }
}

}  // namespace

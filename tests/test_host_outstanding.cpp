// SPDX-License-Identifier: MIT
// What fxhost makes of bytes that came and of the frames it sent: received
// bytes split into pieces as the header's helper splits them, and each piece
// accounted for against the frames still outstanding.
#include "fx3u_driver.h"
#include "host/line/outstanding.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace fxhost;

namespace {

// A frame with the right sum: STX, the text, ETX, two digits.
QByteArray Framed(const QByteArray &text)
{
    unsigned sum = 0;
    for (char c : text + '\x03')
        sum += static_cast<unsigned char>(c);
    return '\x02' + text + '\x03'
           + QByteArray::number(sum & 0xFF, 16).rightJustified(2, '0').toUpper();
}

}  // namespace

TEST(Pieces, SplitWhatCameIntoAckNakFramesAndGarbage)
{
    const QByteArray good = Framed("1234");  // 02 31 32 33 34 03 sum
    QByteArray badSum = good;
    badSum[badSum.size() - 1] = badSum.back() == '0' ? '1' : '0';
    QByteArray lower = Framed("ABCD");
    lower.replace("ABCD", "abcd");
    struct Case {
        const char *what;
        QByteArray bytes;
        int kind;
        int length;
    } const cases[] = {
        {"nothing", QByteArray(), FX3U_PIECE_INCOMPLETE, 0},
        {"an ACK, then more", QByteArray("\x06\x02"), FX3U_PIECE_ACK, 1},
        {"a NAK", QByteArray("\x15"), FX3U_PIECE_NAK, 1},
        {"a good frame, then an ACK", good + '\x06', FX3U_PIECE_FRAME, int(good.size())},
        {"a frame without text", Framed(""), FX3U_PIECE_FRAME, 4},
        {"a bad sum", badSum, FX3U_PIECE_GARBAGE, int(badSum.size())},
        {"lower-case digits", lower, FX3U_PIECE_GARBAGE, int(lower.size())},
        {"a frame cut short by the next", good.left(3) + good, FX3U_PIECE_GARBAGE, 3},
        {"cut by an ACK after its ETX", good.left(6) + '\x06', FX3U_PIECE_GARBAGE, 6},
        {"bytes before a frame", QByteArray("xy") + good, FX3U_PIECE_GARBAGE, 2},
        {"a frame on its way", good.left(4), FX3U_PIECE_INCOMPLETE, 4},
        {"one sum digit still to come", good.left(good.size() - 1), FX3U_PIECE_INCOMPLETE,
         int(good.size()) - 1},
        {"more than 510 digits", '\x02' + QByteArray(511, '0') + '\x06', FX3U_PIECE_GARBAGE, 512},
        {"an ENQ", QByteArray("\x05"), FX3U_PIECE_GARBAGE, 1},
    };
    for (const Case &c : cases) {
        const Fx3uPiece p = Fx3uNextPiece(c.bytes.constData(), int(c.bytes.size()));
        EXPECT_EQ(p.kind, c.kind) << c.what;
        EXPECT_EQ(p.length, c.length) << c.what;
    }
}

// The first replyLength bytes of what came can join the end of one stale
// frame and the start of another into eight bytes the driver would check as
// one reply; split into pieces they stay what they are.
TEST(Pieces, StaleFramesAreNeverJoinedIntoOne)
{
    const QByteArray stale = QByteArray("\x06") + Framed("1234");
    const Fx3uPiece first = Fx3uNextPiece(stale.constData(), int(stale.size()));
    EXPECT_EQ(first.kind, FX3U_PIECE_ACK);
    const Fx3uPiece second = Fx3uNextPiece(stale.constData() + first.length,
                                           stale.size() - first.length);
    EXPECT_EQ(second.kind, FX3U_PIECE_FRAME);
    EXPECT_EQ(second.length, 8);
}

TEST(ReadFrame, IsTheDriversReadOfTheSameBytes)
{
    char frame[FX3U_READ_FRAME_LENGTH];
    // D100 is byte 0x40C8 of the read space; the driver's one-word read of it.
    Fx3uReadFrame(frame, FX3U_D0_READ_ADDRESS + 200, 2);
    EXPECT_EQ(QByteArray(frame, FX3U_READ_FRAME_LENGTH), QByteArray("\x02"
                                                                    "E0040C802\x03"
                                                                    "E9"));
    EXPECT_EQ(Fx3uReadReplyLength(2), 8);
    EXPECT_EQ(Fx3uReadReplyLength(255), 514);
}

namespace {

constexpr qint64 kMs = 1000;

// Frames sent 10 ms apart, each with a 100 ms time-out; none too early.
struct Ledger {
    Outstanding o;
    QVector<int> ids;
    void Send(int replyLength, qint64 atUs, qint64 earliestUs = 0)
    {
        ids << o.Add(replyLength, atUs, earliestUs, atUs + 100 * kMs, "frame");
    }
};

}  // namespace

TEST(Outstanding, AFrameAccountsForTheOldestOfItsLengthAndAllBefore)
{
    struct Case {
        const char *what;
        QVector<int> sent;  // reply lengths, oldest first
        int kind;
        int length;
        Accounting::Kind outcome;
        int answered;  // index into sent, -1 none
        int left;  // entries outstanding after it
    } const cases[] = {
        {"its own length", {8}, FX3U_PIECE_FRAME, 8, Accounting::Answered, 0, 0},
        {"a later one's length", {8, 10}, FX3U_PIECE_FRAME, 10, Accounting::Answered, 1, 0},
        {"the oldest of two", {10, 8, 10}, FX3U_PIECE_FRAME, 10, Accounting::Answered, 0, 2},
        {"an ACK for a write", {8, 1}, FX3U_PIECE_ACK, 1, Accounting::Answered, 1, 0},
        {"a NAK, the oldest alone", {8, 10}, FX3U_PIECE_NAK, 1, Accounting::Answered, 0, 1},
        {"garbage", {8}, FX3U_PIECE_GARBAGE, 8, Accounting::Nothing, -1, 1},
        {"a length nobody expects", {8, 10}, FX3U_PIECE_FRAME, 12, Accounting::Unexpected, -1, 2},
        {"an ACK to a read", {8}, FX3U_PIECE_ACK, 1, Accounting::Unexpected, -1, 1},
        {"nothing outstanding", {}, FX3U_PIECE_FRAME, 8, Accounting::Unexpected, -1, 0},
    };
    for (const Case &c : cases) {
        Ledger l;
        for (int i = 0; i < c.sent.size(); ++i)
            l.Send(c.sent[i], i * 10 * kMs);
        const Accounting a = l.o.Account(c.kind, c.length, 500 * kMs);
        EXPECT_EQ(a.kind, c.outcome) << c.what;
        EXPECT_EQ(a.answeredId, c.answered >= 0 ? l.ids[c.answered] : -1) << c.what;
        EXPECT_EQ(l.o.Size(), c.left) << c.what;
        if (c.answered >= 0) {
            EXPECT_EQ(a.accounted, c.answered + 1) << c.what;
        }
    }
}

// What a line just opened may carry is never an answer; an answer to a
// frame sent after it accounts for it.
TEST(Outstanding, TheUnknownEntryIsSweptNeverMatched)
{
    Outstanding o;
    o.Restart(0);
    EXPECT_TRUE(o.OnlyAny());
    EXPECT_EQ(o.Account(FX3U_PIECE_FRAME, 8, 1 * kMs).kind, Accounting::Unexpected);
    EXPECT_EQ(o.Account(FX3U_PIECE_NAK, 1, 1 * kMs).kind, Accounting::Unexpected);
    const int probe = o.Add(10, 2 * kMs, 0, 100 * kMs, "probe");
    const Accounting a = o.Account(FX3U_PIECE_FRAME, 10, 5 * kMs);
    EXPECT_EQ(a.answeredId, probe);
    EXPECT_EQ(a.accounted, 2);
    EXPECT_TRUE(o.Empty());
}

// On a paced line an answer read before its frame could be heard is an
// earlier frame's: it answers nothing sent later.
TEST(Outstanding, AnAnswerTooEarlyForItsFrameIsImpossible)
{
    Ledger l;
    l.Send(8, 0, 20 * kMs);
    EXPECT_EQ(l.o.Account(FX3U_PIECE_FRAME, 8, 10 * kMs).kind, Accounting::Impossible);
    EXPECT_EQ(l.o.Size(), 1);
    EXPECT_EQ(l.o.Account(FX3U_PIECE_FRAME, 8, 20 * kMs).kind, Accounting::Answered);
}

// The newest frame a piece may answer bounds its lateness from below; one
// after its time-out says so.
TEST(Outstanding, LatenessIsTakenFromTheNewestCandidate)
{
    Ledger l;
    l.Send(8, 0);
    l.Send(10, 10 * kMs);
    const Accounting nak = l.o.Account(FX3U_PIECE_NAK, 1, 250 * kMs);
    EXPECT_EQ(nak.latenessUs, 240 * kMs);  // it may be the second frame's
    EXPECT_TRUE(nak.afterTimeout);
    const Accounting frame = l.o.Account(FX3U_PIECE_FRAME, 10, 260 * kMs);
    EXPECT_EQ(frame.latenessUs, 250 * kMs);
    EXPECT_TRUE(l.o.Empty());
}

TEST(Outstanding, DropsWhatIsOlderThanAnyAnswer)
{
    Ledger l;
    l.Send(8, 0);
    l.Send(10, 10 * kMs);
    l.o.DropSentBefore(5 * kMs);
    EXPECT_EQ(l.o.Size(), 1);
    EXPECT_FALSE(l.o.Holds(l.ids[0]));
    EXPECT_TRUE(l.o.Holds(l.ids[1]));
    EXPECT_EQ(l.o.LastTimeoutEndUs(-1), 110 * kMs);
}

TEST(ProbeBytes, ReadsThatNoOutstandingFrameExpects)
{
    struct Case {
        QVector<int> sent;
        int bytes;
    } const cases[] = {
        {{}, 1},  // 6 bytes back
        {{8}, 3},  // longer than 8: 10
        {{1, 8, 10}, 4},  // 12
        {{514}, 1},  // nothing is longer: the shortest free
        {{514, 6, 8}, 3},
    };
    for (const Case &c : cases) {
        Ledger l;
        for (int length : c.sent)
            l.Send(length, 0);
        EXPECT_EQ(ProbeBytesFor(l.o), c.bytes) << c.sent.size();
    }
    Ledger full;
    full.Send(514, 0);
    for (int bytes = 1; bytes <= kMostProbeBytes; ++bytes)
        full.Send(Fx3uReadReplyLength(bytes), 0);
    EXPECT_EQ(ProbeBytesFor(full.o), 0);
}

// SPDX-License-Identifier: MIT
// fxhost's pcapng capture read back by the tests' own reader: the section,
// the interface and every packet with its time, direction, bytes and
// comment; a file cut off anywhere still holds its whole blocks.
#include "host/capture/capturefile.h"
#include "host/capture/framecapture.h"
#include "support/pcapng_reader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace fxhost;

namespace {

struct Frame {
    qint64 timeUs;
    Direction direction;
    QByteArray data;
    QString comment;
};

const Frame kFrames[] = {
    {1700000000000000, Direction::Outbound,
     QByteArray("\x02"
                "E0040C802\x03"
                "E9"),
     QString()},
    {1700000000153098, Direction::Inbound,
     QByteArray("\x02"
                "3412\x03"
                "CD"),
     "result 1"},
    {1700000000200000, Direction::Outbound, QByteArray("\x05"), QString()},
    {1700000000201000, Direction::Inbound, QByteArray("\x15"), "result 41"},
    {1700000000300000, Direction::Inbound,
     QByteArray("\x02"
                "FF"),
     "discarded"},
    {1700000000400000, Direction::Inbound, QByteArray(), "result 0"},  // nothing came
};

QStringList Comments(const Frame &f)
{
    return f.comment.isEmpty() ? QStringList() : QStringList {f.comment};
}

QString Write(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("run.pcapng"));
    QString error;
    std::unique_ptr<CaptureFile> file = CaptureFile::Create(path, QStringLiteral("/dev/ttyUSB0"),
                                                            QStringLiteral("9600 7E1"), &error);
    EXPECT_TRUE(file) << qPrintable(error);
    for (const Frame &f : kFrames)
        file->Packet(f.timeUs, f.direction, f.data, Comments(f));
    return path;
}

}  // namespace

TEST(Capture, ReadsBackFrameByFrame)
{
    QTemporaryDir dir;
    const fxtest::Pcapng f = fxtest::ReadPcapng(Write(dir));
    ASSERT_TRUE(f.valid) << qPrintable(f.error);
    EXPECT_EQ(f.linkType, 147);
    EXPECT_EQ(f.ifName, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(f.ifDescription, QStringLiteral("9600 7E1"));
    EXPECT_EQ(f.tsResol, 6);
    EXPECT_EQ(f.trailingBytes, 0);
    ASSERT_EQ(f.packets.size(), int(std::size(kFrames)));
    for (int i = 0; i < f.packets.size(); ++i) {
        const fxtest::PcapngPacket &p = f.packets[i];
        EXPECT_EQ(p.timeUnits, uint64_t(kFrames[i].timeUs)) << i;
        EXPECT_EQ(p.direction, kFrames[i].direction == Direction::Inbound ? 1 : 2) << i;
        EXPECT_EQ(p.data, kFrames[i].data) << i;
        EXPECT_EQ(p.originalLength, uint32_t(kFrames[i].data.size())) << i;
        EXPECT_EQ(p.comment, kFrames[i].comment) << i;
    }
}

// Killed between two writes, or in the middle of one that the disk did not
// take whole: the blocks before the cut are all there.
TEST(Capture, AFileCutAnywhereKeepsEveryWholeBlock)
{
    QTemporaryDir dir;
    QFile file(Write(dir));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    int lastPackets = -1;
    for (int cut = 0; cut <= whole.size(); ++cut) {
        const fxtest::Pcapng f = fxtest::ParsePcapng(whole.left(cut));
        EXPECT_TRUE(f.error.isEmpty() || !f.valid) << cut << qPrintable(f.error);
        if (!f.valid)
            continue;
        EXPECT_GE(f.packets.size(), lastPackets) << cut;
        lastPackets = f.packets.size();
        for (int i = 0; i < f.packets.size(); ++i)
            EXPECT_EQ(f.packets[i].data, kFrames[i].data) << cut;
    }
    EXPECT_EQ(lastPackets, int(std::size(kFrames)));
}

// A capture that can no longer be written says so once, ends on a whole
// block, and the run goes on.
TEST(Capture, AWriteThatFailsIsToldOnce)
{
    QString error;
    EXPECT_FALSE(CaptureFile::Create(QStringLiteral("/dev/full"), QString(), QString(), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot write the capture to /dev/full: ")))
        << qPrintable(error);
    EXPECT_FALSE(
        CaptureFile::Create(QStringLiteral("/nonexistent/x.pcapng"), QString(), QString(), &error));

    // A disk that fills up after the first packets: a file size limit.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.pcapng"));
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 220;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QStringList told;
    {
        std::unique_ptr<CaptureFile> file = CaptureFile::Create(path, QStringLiteral("pty"),
                                                                QStringLiteral("9600 8N1"), &error);
        if (file) {
            file->SetOnFailure([&](const QString &m) { told << m; });
            for (const Frame &f : kFrames)
                file->Packet(f.timeUs, f.direction, f.data, Comments(f));
            EXPECT_TRUE(file->Failed());
        }
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("the capture to ") + path + " stopped: "))
        << qPrintable(told[0]);
    // The kernel's own reason, not a guess at a full disk.
    EXPECT_TRUE(told[0].endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << qPrintable(told[0]);
    const fxtest::Pcapng f = fxtest::ReadPcapng(path);
    EXPECT_TRUE(f.valid) << qPrintable(f.error);
    EXPECT_EQ(f.trailingBytes, 0);
    EXPECT_GT(f.packets.size(), 0);
    EXPECT_LT(f.packets.size(), int(std::size(kFrames)));
}

// A change of rate is noted once, on the first frame at the new rate, among
// that frame's other comments; the frames after it carry none.
TEST(FrameCapture, ARateChangeIsNotedOnceOnTheFirstFrameAtTheNewRate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rate.pcapng"));
    QString error;
    std::unique_ptr<CaptureFile> file = CaptureFile::Create(path, QStringLiteral("/dev/ttyUSB0"),
                                                            QStringLiteral("9600 7E1"), &error);
    ASSERT_TRUE(file) << qPrintable(error);
    const QByteArray enq("\x05");
    const QByteArray ack("\x06");
    {
        FrameCapture capture(*file, 0);
        capture.Sent(1000, enq);
        capture.Noted(2000, 1500, ack, QStringLiteral("answer to ENQ"));
        capture.RateChanged(3000, 115200);
        capture.Remark(3000, QStringLiteral("line speed: switched to 115200 baud"));
        capture.Sent(4000, enq);
        capture.Noted(5000, 4500, ack, QStringLiteral("answer to ENQ"));
        capture.Sent(6000, enq);
        capture.Noted(7000, 6500, ack, QStringLiteral("answer to ENQ"));
        // Back and forth before the next frame: only where it ended is news.
        capture.RateChanged(8000, 9600);
        capture.RateChanged(8100, 57600);
        capture.Sent(9000, enq);
    }
    file.reset();
    const fxtest::Pcapng f = fxtest::ReadPcapng(path);
    ASSERT_TRUE(f.valid) << qPrintable(f.error);
    const QList<QStringList> expected = {
        {},
        {"answer to ENQ"},
        {"rate 115200", "line speed: switched to 115200 baud"},
        {"answer to ENQ"},
        {},
        {"answer to ENQ"},
        {"rate 57600"},
    };
    ASSERT_EQ(f.packets.size(), expected.size());
    for (int i = 0; i < f.packets.size(); ++i)
        EXPECT_EQ(f.packets[i].comments, expected[i]) << i;
}

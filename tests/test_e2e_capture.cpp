// SPDX-License-Identifier: MIT
// fxhost --capture against the simulated controller with faults, read back
// by the tests' own pcapng reader and by tshark with the project's
// dissector, field by field; a capture killed in the middle still opens.
#include "sim/faults.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/server.h"
#include "support/host_process.h"
#include "support/pcapng_reader.h"
#include "support/sim_controller.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using fxtest::PtyController;

fxtest::HostOutcome RunHost(const QStringList &args)
{
    return fxtest::RunHostProcess(QStringLiteral(FXHOST_PATH), args);
}

// tshark's fields of every frame, one line each, tab-separated.
QStringList TsharkFields(const QString &capture, const QStringList &fields)
{
    QStringList args {"-2",     "-X",    QStringLiteral("lua_script:%1").arg(FX_DISSECTOR_PATH),
                      "-r",     capture, "-T",
                      "fields", "-E",    "occurrence=f"};
    for (const QString &f : fields)
        args << "-e" << f;
    QProcess tshark;
    tshark.start(QStringLiteral("tshark"), args);
    if (!tshark.waitForFinished(60000) || tshark.exitCode() != 0)
        return {QStringLiteral("tshark failed: ")
                + QString::fromUtf8(tshark.readAllStandardError())};
    const QString err = QString::fromUtf8(tshark.readAllStandardError());
    if (err.contains(QLatin1String("Lua Error")))
        return {QStringLiteral("tshark: ") + err};
    return QString::fromUtf8(tshark.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

bool IsRequest(const fxtest::PcapngPacket &p)
{
    return p.direction == 2;
}

// fxhost's own probes: short reads from D0, which none of the variables is.
bool IsProbe(const fxtest::PcapngPacket &p)
{
    return IsRequest(p)
           && p.data.startsWith(QByteArray("\x02"
                                           "E004000"));
}

}  // namespace

// Every request, ENQ and reply of a run with every kind of fault is in the
// capture in order, each reply after its request with the driver's result.
TEST(Capture, ARunWithFaultsIsCapturedFrameByFrame)
{
    fxsim::Options options;
    options.faults.drop = 0.1;
    options.faults.corrupt = 0.1;
    options.faults.nak = 0.1;
    options.faults.truncate = 0.1;
    options.faults.seed = 11;
    options.fragment = true;
    PtyController plc(options, 60);
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 100, 0x1234);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.pcapng"));
    const fxtest::HostOutcome o = RunHost(
        plc.HostArgs({"--capture", path, "--write", "D5=7", "--retries", "10", "--stats", "--once",
                      "D100", "M0:8", "R0", "X0:8"}));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);

    const fxtest::Pcapng f = fxtest::ReadPcapng(path);
    ASSERT_TRUE(f.valid) << qPrintable(f.error);
    EXPECT_EQ(f.linkType, 147);
    EXPECT_EQ(f.ifName, plc.path);
    // As the port took it: a pseudo-terminal keeps 8N1 when asked for 7E1.
    EXPECT_EQ(f.ifDescription, QStringLiteral("9600 baud 8N1"));
    int requests = 0, results = 0, enquiries = 0, probes = 0;
    for (int i = 0; i < f.packets.size(); ++i) {
        const fxtest::PcapngPacket &p = f.packets[i];
        if (!IsRequest(p)) {
            EXPECT_EQ(p.direction, 1) << i;
            if (p.comment.startsWith(QLatin1String("result ")))
                ++results;
            continue;
        }
        // fxhost's own probes may go unanswered: the next one follows.
        if (IsProbe(p)) {
            ++probes;
            continue;
        }
        // Whatever goes out is followed by what came back for it.
        ASSERT_LT(i + 1, f.packets.size());
        const fxtest::PcapngPacket &answer = f.packets[i + 1];
        EXPECT_EQ(answer.direction, 1) << i;
        EXPECT_GE(answer.timeUnits, p.timeUnits) << i;
        if (p.data == QByteArray(1, '\x05')) {
            ++enquiries;
            EXPECT_EQ(answer.comment, QStringLiteral("answer to ENQ"));
        } else {
            ++requests;
            EXPECT_TRUE(answer.comment.startsWith(QLatin1String("result "))) << i;
        }
    }
    EXPECT_EQ(requests, results);
    EXPECT_GT(probes, 0);
    // As many as fxhost counted, and as the controller was asked.
    const QString counted = o.err.section(QStringLiteral("requests "), 1).section(',', 0, 0);
    EXPECT_EQ(requests, counted.toInt()) << qPrintable(o.err);
    EXPECT_EQ(uint64_t(requests + probes + enquiries), plc.server.Counts().requests
                                                           + plc.server.Counts().enquiries
                                                           - plc.server.Counts().ignored);

    // tshark reads the same frames with the dissector's fields.
    const QStringList rows = TsharkFields(path,
                                          {"frame.number", "fx3u.cmd", "fx3u.device", "fx3u.count",
                                           "fx3u.data", "fx3u.checksum.status", "fx3u.response_in",
                                           "fx3u.response_to", "fx3u.time", "frame.comment"});
    ASSERT_EQ(rows.size(), f.packets.size()) << qPrintable(rows.join('\n'));
    bool sawRead = false, sawWrite = false, sawGoodReply = false, sawCorrupted = false;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList c = rows[i].split('\t');
        ASSERT_EQ(c.size(), 10) << qPrintable(rows[i]);
        const fxtest::PcapngPacket &p = f.packets[i];
        if (IsRequest(p)) {
            // The next frame answers, unless it is a probe that went unanswered.
            if (!IsProbe(p) || !IsRequest(f.packets.value(i + 1))) {
                EXPECT_EQ(c[6].toInt(), i + 2) << qPrintable(rows[i]);
            }
            if (c[1] == QLatin1String("E00") && c[2] == QLatin1String("D100")) {
                sawRead = true;
                EXPECT_EQ(c[3], QStringLiteral("2"));
                EXPECT_EQ(c[5], QStringLiteral("1"));
            }
            if (c[1] == QLatin1String("E10")) {
                sawWrite = true;
                EXPECT_EQ(c[2], QStringLiteral("D5"));
                EXPECT_EQ(c[4], QStringLiteral("0700"));
            }
            continue;
        }
        EXPECT_EQ(c[7].toInt(), i) << qPrintable(rows[i]);  // the frame before is its request
        EXPECT_FALSE(c[8].isEmpty()) << qPrintable(rows[i]);
        if (c[9] == QLatin1String("result 1") && c[1] == QLatin1String("data reply")) {
            sawGoodReply = true;
            EXPECT_EQ(c[5], QStringLiteral("1")) << qPrintable(rows[i]);
        }
        // A corrupted reply: a data reply whose sum is wrong, or a lone byte
        // that is no control character.
        if (c[5] == QLatin1String("0") || c[1] == QLatin1String("unknown"))
            sawCorrupted = true;
    }
    EXPECT_TRUE(sawRead) << qPrintable(rows.join('\n'));
    EXPECT_TRUE(sawWrite);
    EXPECT_TRUE(sawGoodReply);
    EXPECT_TRUE(sawCorrupted || plc.server.Counts().corrupted == 0);
}

// Killed while it runs, the capture holds whole blocks up to the last frame
// written, and tshark opens it.
TEST(Capture, AKilledCaptureStillOpens)
{
    PtyController plc(fxsim::Options(), 200);
    ASSERT_TRUE(plc.ready);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("killed.pcapng"));
    fxtest::HostProcess host(QStringLiteral(FXHOST_PATH),
                             plc.HostArgs({"--capture", path, "--interval", "30", "D0", "M0:8"}));
    ASSERT_TRUE(host.WaitUntil([&] { return plc.server.Counts().requests >= 20; }));
    host.Kill();
    const fxtest::Pcapng f = fxtest::ReadPcapng(path);
    ASSERT_TRUE(f.valid) << qPrintable(f.error);
    EXPECT_EQ(f.trailingBytes, 0);
    EXPECT_GE(f.packets.size(), 20);
    const QStringList rows = TsharkFields(path, {"frame.number", "fx3u.cmd"});
    EXPECT_EQ(rows.size(), f.packets.size()) << qPrintable(rows.join('\n'));
}

// A capture that can no longer be written is told once; the reads go on.
TEST(Capture, AFullDiskIsToldOnceAndTheRunGoesOn)
{
    PtyController plc;
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 0, 77);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.pcapng"));
    QStringList args = plc.HostArgs(
        {"--capture", path, "--once", "D0", "D100", "D200", "M0:8", "R0", "TV0", "CV0"});
    for (QString &a : args)
        a = QStringLiteral("'%1'").arg(a);
    // Files of at most 1024 bytes: the header and some frames.
    QProcess sh;
    sh.start(QStringLiteral("sh"),
             {"-c", QStringLiteral("ulimit -f 1; exec '%1' %2").arg(FXHOST_PATH, args.join(' '))});
    ASSERT_TRUE(sh.waitForFinished(fxtest::kHostRunLimitMs));
    const QString err = QString::fromUtf8(sh.readAllStandardError());
    const QString out = QString::fromUtf8(sh.readAllStandardOutput());
    EXPECT_EQ(sh.exitCode(), 0) << qPrintable(err);
    EXPECT_EQ(err.count(QStringLiteral("fxhost: the capture to ") + path + " stopped: "), 1)
        << qPrintable(err);
    EXPECT_TRUE(out.contains(QStringLiteral("D0 77 "))) << qPrintable(out);
    const fxtest::Pcapng f = fxtest::ReadPcapng(path);
    EXPECT_TRUE(f.valid) << qPrintable(f.error);
    EXPECT_EQ(f.trailingBytes, 0);
}

// A site's run, captured, and the same run against fxsim replaying that
// capture: the same values, the same states, the same give-ups.
TEST(Capture, AReplayOfACaptureShowsTheSameRun)
{
    fxsim::Options options;
    options.faults.drop = 0.4;
    options.faults.nak = 0.1;
    options.faults.seed = 5;
    PtyController plc(options, 80);
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 100, 4660);
    plc.memory.Set("D", 101, 22136);
    plc.memory.Set("M", 3, 1);
    plc.memory.Set("R", 0, 777);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("site.pcapng"));
    const QStringList run {"--retries", "0",  "--once", "--json", "D100:2",
                           "M0:8",      "R0", "D500",   "X0:8",   "TV0"};
    const fxtest::HostOutcome site = RunHost(plc.HostArgs(QStringList {"--capture", path} + run));
    ASSERT_TRUE(site.ended);
    ASSERT_TRUE(site.out.contains(QLatin1String("\"given-up\""))) << qPrintable(site.out);
    ASSERT_TRUE(site.out.contains(QLatin1String("\"ok\""))) << qPrintable(site.out);

    const fxtest::HostOutcome desk = RunHost(
        QStringList {"--driver", QStringLiteral(FX_DRIVER_PATH), "--sim",
                     QStringLiteral(FXSIM_PATH), "--sim-arg=--replay=" + path, "--timeout", "80"}
        + run);
    ASSERT_TRUE(desk.ended);
    EXPECT_EQ(desk.status, site.status) << qPrintable(desk.err);
    EXPECT_EQ(desk.out, site.out) << qPrintable(desk.err);
}

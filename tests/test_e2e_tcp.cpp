// SPDX-License-Identifier: MIT
// fxhost through a serial device server in raw TCP mode: the controller is
// served over TCP on 127.0.0.1 by this process (ephemeral ports only), with
// replies whole or in pieces, a connection that drops in the middle of a
// pass, and none at all.
#include "net/tcp.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "support/host_process.h"
#include "support/sim_controller.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

using fxtest::HostProcess;
using fxtest::PlainRowsOf;
using fxtest::TcpController;

namespace {

fxtest::HostOutcome RunHost(const QStringList &args)
{
    return fxtest::RunHostProcess(QStringLiteral(FXHOST_PATH), args);
}

// A port on 127.0.0.1 that nobody listens on (it was free a moment ago).
int UnusedPort()
{
    std::string error;
    const int fd = fxnet::ListenTcp({"127.0.0.1", 0}, &error);
    const int port = fxnet::LocalEndpointOf(fd).port;
    close(fd);
    return port;
}

// Connects a plain client; -1 on failure.
int ConnectTo(const QString &address)
{
    fxnet::Endpoint e;
    std::string error;
    fxnet::ConnectFailure failure;
    if (!fxnet::ParseEndpoint(address.toStdString(), false, &e, &error))
        return -1;
    return fxnet::ConnectTcp(e, 1000, &failure, &error);
}

// Reads until `size` bytes, the peer closes, or a second without data;
// counts the reads that brought something.
std::string ReadFor(int fd, size_t size, int *arrivals = nullptr)
{
    std::string got;
    int reads = 0;
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        if (got.size() >= size || poll(&p, 1, 1000) <= 0)
            break;
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, size_t(n));
        ++reads;
    }
    if (arrivals)
        *arrivals = reads;
    return got;
}

// Registers of a block read with values unlike their neighbours.
void SetRegisters(fxsim::Memory &m, const char *area, int first, int count)
{
    for (int i = 0; i < count; ++i)
        m.Set(area, first + i, uint32_t(1000 + 37 * i));
}

bool AllOkWithValues(const QString &out, const char *prefix, int first, int count, QString *why)
{
    const auto rows = PlainRowsOf(out);
    for (int i = 0; i < count; ++i) {
        const QString name = QLatin1String(prefix) + QString::number(first + i);
        const fxtest::PlainRow r = rows.value(name);
        if (r.state != QLatin1String("ok") || r.decimal != QString::number(1000 + 37 * i)) {
            *why = QStringLiteral("%1 shows %2 (%3)").arg(name, r.decimal, r.state);
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(Tcp, ValuesAndWritesGoThroughASerialDeviceServer)
{
    TcpController plc;
    ASSERT_TRUE(plc.ready);
    SetRegisters(plc.memory, "D", 0, 8);
    plc.memory.Set("M", 3, 1);
    const fxtest::HostOutcome o = RunHost(
        plc.HostArgs({"--write", "D100=1234", "--write", "M5=1", "--write", "R7=-2", "D0:8", "M0:8",
                      "D100", "R7", "--once"}));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    QString why;
    EXPECT_TRUE(AllOkWithValues(o.out, "D", 0, 8, &why)) << qPrintable(why) << qPrintable(o.out);
    const auto rows = PlainRowsOf(o.out);
    EXPECT_EQ(rows.value("D100").decimal, "1234");
    EXPECT_EQ(rows.value("R7").decimal, "-2");
    EXPECT_EQ(rows.value("M0:8").decimal, "40") << qPrintable(o.out);  // M3 and M5
    EXPECT_EQ(plc.memory.Get("D", 100).value_or(0), 1234u);
    EXPECT_EQ(plc.memory.Get("M", 5).value_or(0), 1u);
    EXPECT_EQ(plc.memory.Get("R", 7).value_or(0), 0xFFFEu);
}

TEST(Tcp, FragmentRepliesArriveInSeveralPiecesWithTheBytesUnchanged)
{
    fxsim::Options options;
    options.fragment = true;
    TcpController plc(options);
    ASSERT_TRUE(plc.ready);
    for (int i = 0; i < 32; ++i)
        plc.memory.Set("D", i, 0x1234);
    const int fd = ConnectTo(plc.address);
    ASSERT_GE(fd, 0);
    // Read of D0-D31 (byte address 0x4000, 64 bytes): 131 bytes back, in
    // pieces of at most 5 bytes 2 ms apart.
    const std::string request = "\x02"
                                "E00400040\x03"
                                "D0";
    ASSERT_EQ(write(fd, request.data(), request.size()), ssize_t(request.size()));
    std::string expected(1, '\x02');
    for (int i = 0; i < 32; ++i)
        expected += "3412";
    expected += "\x03"
                "43";
    int arrivals = 0;
    EXPECT_EQ(ReadFor(fd, expected.size(), &arrivals), expected);
    // Even a reader held up now and then sees many arrivals, not one.
    EXPECT_GE(arrivals, 5);
    close(fd);
}

TEST(Tcp, RepliesInSmallPiecesAndLoneAcksAreCollectedWithinTheTimeOut)
{
    fxsim::Options options;
    options.fragment = true;
    options.faults.seed = 5;
    TcpController plc(options);
    ASSERT_TRUE(plc.ready);
    SetRegisters(plc.memory, "D", 0, 32);
    SetRegisters(plc.memory, "R", 100, 4);
    const fxtest::HostOutcome o = RunHost(plc.HostArgs(
        {"--retries", "0", "--write", "D200=7", "--write", "Y3=1", "D0:32", "R100:4", "--once"}));
    ASSERT_TRUE(o.ended);
    // No retries allowed: every reply was taken whole on the first try.
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    QString why;
    EXPECT_TRUE(AllOkWithValues(o.out, "D", 0, 32, &why)) << qPrintable(why);
    EXPECT_TRUE(AllOkWithValues(o.out, "R", 100, 4, &why)) << qPrintable(why);
    EXPECT_TRUE(o.out.contains("write D200=7: status 1")) << qPrintable(o.out);
    EXPECT_TRUE(o.out.contains("write Y3=1: status 1")) << qPrintable(o.out);
}

TEST(Tcp, AConnectionDroppedInTheMiddleOfAPassIsReportedAndTheReadsGoOnOnceItIsBack)
{
    fxsim::Options options;
    options.hangupAfter = 3;  // the third of six block reads is never answered
    TcpController plc(options);
    ASSERT_TRUE(plc.ready);
    SetRegisters(plc.memory, "D", 0, 6 * 32);
    const fxtest::HostOutcome o = RunHost(plc.HostArgs({"D0:192", "--once", "--stats"}, 500));
    ASSERT_TRUE(o.ended) << "fxhost hung";
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    QString why;
    EXPECT_TRUE(AllOkWithValues(o.out, "D", 0, 192, &why)) << qPrintable(why);
    EXPECT_TRUE(o.err.contains(plc.address
                               + ": connection lost (closed by the server); trying "
                                 "again in 0.1 s"))
        << qPrintable(o.err);
    EXPECT_TRUE(o.err.contains(plc.address + ": connected")) << qPrintable(o.err);
    // The lost one was sent again, after the probes that brought the line
    // back in step (and the one that opened it).
    const QString probes = o.err.section(QStringLiteral("probes "), 1).section(';', 0, 0);
    EXPECT_GE(probes.toInt(), 1) << qPrintable(o.err);
    EXPECT_EQ(plc.server.Counts().requests, 7u + probes.toUInt()) << qPrintable(o.err);
}

TEST(Tcp, ADropWhileWatchingLiveIsRiddenOut)
{
    TcpController plc;
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 0, 11);
    HostProcess host(QStringLiteral(FXHOST_PATH),
                     plc.HostArgs({"D0", "M0:8", "--interval", "30", "--plain"}, 100));
    ASSERT_TRUE(host.WaitForOutput(QStringLiteral("D0 11 ")));
    for (int drop = 1; drop <= 3; ++drop) {
        // Only a connection the server has taken can be dropped: one it answers on.
        const uint64_t replies = plc.server.Counts().replies;
        ASSERT_TRUE(host.WaitUntil([&] { return plc.server.Counts().replies > replies + 2; }));
        plc.server.DropClient();
        ASSERT_TRUE(host.WaitForError(QStringLiteral("connection lost"), drop));
        ASSERT_TRUE(host.WaitForError(plc.address + ": connected", drop));
    }
    plc.memory.Set("D", 0, 4242);
    EXPECT_TRUE(host.WaitForOutput(QStringLiteral("D0 4242 ")));
    const fxtest::HostOutcome o = host.Finish(true);
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
}

TEST(Tcp, ARefusedConnectionIsRetriedWithAGrowingDelayAndTheRunEnds)
{
    const QString address = QStringLiteral("127.0.0.1:%1").arg(UnusedPort());
    const fxtest::HostOutcome o = RunHost({"--tcp", address, "--driver",
                                           QStringLiteral(FX_DRIVER_PATH), "--timeout", "200",
                                           "--once", "D0", "M0:8"});
    ASSERT_TRUE(o.ended) << "fxhost hung";
    EXPECT_EQ(o.status, 1);
    const auto rows = PlainRowsOf(o.out);
    EXPECT_EQ(rows.value("D0").state, "given-up") << qPrintable(o.out);
    EXPECT_EQ(rows.value("M0:8").state, "given-up");
    for (const char *delay : {"0.1 s", "0.2 s", "0.4 s"})
        EXPECT_TRUE(o.err.contains(address + ": Connection refused; trying again in "
                                   + QLatin1String(delay)))
            << delay << qPrintable(o.err);
    // A write is given up as on a line that does not answer: its callback says so.
    const fxtest::HostOutcome w = RunHost({"--tcp", address, "--driver",
                                           QStringLiteral(FX_DRIVER_PATH), "--timeout", "100",
                                           "--retries", "1", "--write", "D100=5"});
    ASSERT_TRUE(w.ended) << "fxhost hung";
    EXPECT_EQ(w.status, 1);
    EXPECT_TRUE(w.out.contains("write D100=5: status 2")) << qPrintable(w.out);
}

TEST(Tcp, AServerThatComesUpLaterIsFoundByTheRetries)
{
    const int port = UnusedPort();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    HostProcess host(QStringLiteral(FXHOST_PATH),
                     {"--tcp", address, "--driver", QStringLiteral(FX_DRIVER_PATH), "--timeout",
                      "1000", "--once", "D0"});
    ASSERT_TRUE(host.WaitForError(QStringLiteral("Connection refused")));
    TcpController plc(fxsim::Options(), "127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(plc.ready);
    plc.memory.Set("D", 0, 4321);
    const fxtest::HostOutcome o = host.Finish();
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    EXPECT_EQ(PlainRowsOf(o.out).value("D0").decimal, "4321") << qPrintable(o.out);
}

TEST(Tcp, ASecondClientIsToldTheServerIsBusyAndClosed)
{
    TcpController plc;
    ASSERT_TRUE(plc.ready);
    const int first = ConnectTo(plc.address);
    ASSERT_GE(first, 0);
    const int second = ConnectTo(plc.address);
    ASSERT_GE(second, 0);
    EXPECT_EQ(ReadFor(second, 1000).rfind("fxsim: busy: serving 127.0.0.1:", 0), 0u);
    close(second);
    // fxhost as the second client takes the message for a bad reply, and
    // says why when it tries again and finds the connection closed.
    const fxtest::HostOutcome o = RunHost(plc.HostArgs({"--once", "--retries", "1", "D0"}, 200));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.contains("closed by the server: fxsim: busy: serving")) << qPrintable(o.err);
    // The first client is still served.
    const std::string enq(1, 0x05);
    ASSERT_EQ(write(first, enq.data(), 1), 1);
    EXPECT_EQ(ReadFor(first, 1), std::string(1, 0x06));
    close(first);
}

TEST(Tcp, TheFxsimProgramServesTcpAndNamesItsAddress)
{
    QProcess sim;
    sim.start(QStringLiteral(FXSIM_PATH),
              {"--listen", "127.0.0.1:0", "--fragment", "--seed", "3", "--set", "D100=1234"});
    ASSERT_TRUE(sim.waitForStarted(fxtest::kHostRunLimitMs));
    while (!sim.canReadLine() && sim.waitForReadyRead(fxtest::kHostRunLimitMs)) { }
    const QString line = QString::fromUtf8(sim.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith("TCP 127.0.0.1:")) << qPrintable(line);
    const fxtest::HostOutcome o = RunHost(
        {"--tcp", line.mid(4), "--driver", QStringLiteral(FX_DRIVER_PATH), "--once", "D100"});
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(fxtest::kHostRunLimitMs));
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_EQ(o.status, 0) << qPrintable(o.err);
    EXPECT_EQ(PlainRowsOf(o.out).value("D100").decimal, "1234") << qPrintable(o.out);
}

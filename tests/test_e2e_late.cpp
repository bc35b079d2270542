// SPDX-License-Identifier: MIT
// A controller that answers late, in real time: 131 ms and 250 ms after a
// request on a paced pseudo-terminal (a loaded scan), and behind a TCP gateway
// that adds 200 or 205 ms, with a share of the replies lost. Every value shown
// "ok" and every write reported finished is the controller's. The delays are
// swept on a clock of the test's own elsewhere; these are the points that run
// for real.
#include "sim/devicetext.h"
#include "sim/options.h"
#include "sim/server.h"
#include "support/host_process.h"
#include "support/sim_controller.h"
#include "support/tcp_sim_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const std::pair<const char *, int> kRegisters[] = {
    {"D100", 1111}, {"D500", 2222}, {"D900", 3333}, {"R0", 4444}, {"R500", 5555}};

QStringList RegisterNames()
{
    QStringList names;
    for (const auto &r : kRegisters)
        names << QLatin1String(r.first);
    return names;
}

QStringList Writes(int count)
{
    QStringList args;
    for (int i = 0; i < count; ++i)
        args << "--write" << QStringLiteral("D%1=%2").arg(200 + i).arg(7000 + i);
    return args;
}

QVector<QJsonObject> JsonLines(const QString &out)
{
    QVector<QJsonObject> lines;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << QJsonDocument::fromJson(line.toUtf8()).object();
    return lines;
}

using TcpSimulator = fxtest::TcpSimProcess;

// 30 writes at a third of a second each, and their retries and probes: the
// run's own bound, well below a minute.
constexpr int kLateRunLimitMs = 50000;
constexpr int kLateWrites = 30;
constexpr int kFirstLateWrite = 2000;

void SetRegisters(fxsim::Memory &memory)
{
    for (const auto &r : kRegisters) {
        std::string area;
        int number = 0;
        ASSERT_TRUE(fxsim::ParseDevice(r.first, &area, &number));
        memory.Set(area, number, uint32_t(r.second));
    }
}

// Writes of values unlike the registers' and unlike one another, then the
// registers and the written block read back; fxhost's default timing.
QStringList LateRunArgs(const QStringList &line)
{
    QStringList args = line
                       + QStringList {"--driver", QStringLiteral(FX_DRIVER_PATH), "--once",
                                      "--json"};
    for (int i = 0; i < kLateWrites; ++i)
        args << "--write" << QStringLiteral("D%1=%2").arg(kFirstLateWrite + i).arg(6000 + 7 * i);
    return args + RegisterNames() << QStringLiteral("D%1:%2").arg(kFirstLateWrite).arg(kLateWrites);
}

struct Paired {
    int finished = 0;  // writes reported finished
    int ok = 0;  // variables shown "ok"
};

// Every write reported finished is in the controller's memory, and every
// element of every variable shown "ok" is as the memory holds it.
Paired ExpectPairedWithMemory(const fxtest::HostOutcome &o, const fxsim::Memory &memory)
{
    Paired p;
    for (const QJsonObject &line : JsonLines(o.out)) {
        if (line.contains("write")) {
            if (line.value("outcome").toString() != QLatin1String("finished"))
                continue;
            ++p.finished;
            const QStringList w = line.value("write").toString().split(QLatin1Char('='));
            std::string area;
            int number = 0;
            EXPECT_TRUE(fxsim::ParseDevice(w[0].toStdString(), &area, &number));
            EXPECT_EQ(memory.Get(area, number).value_or(0), w[1].toUInt())
                << qPrintable(w.join('='));
            continue;
        }
        if (line.value("state").toString() != QLatin1String("ok"))
            continue;
        ++p.ok;
        const std::string area = line.value("area").toString().toStdString();
        const int first = line.value("address").toString().toInt();
        const QJsonArray values = line.value("values").toArray();
        EXPECT_EQ(values.size(), line.value("count").toInt());
        for (int i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values.at(i).toInt(), int(memory.Get(area, first + i).value_or(0)))
                << qPrintable(line.value("name").toString()) << " element " << i;
        }
    }
    return p;
}

}  // namespace

TEST(RealTimeLate, AControllerThatAnswers131MsLateIsReadAndWrittenRight)
{
    fxsim::Options options;
    options.pace = true;
    options.timing.turnaroundUs = 131000;
    options.faults.drop = 0.3;
    options.faults.seed = 3;
    fxtest::PtyController plc(options, 0);
    ASSERT_TRUE(plc.ready);
    for (const auto &r : kRegisters) {
        std::string area;
        int number = 0;
        ASSERT_TRUE(fxsim::ParseDevice(r.first, &area, &number));
        plc.memory.Set(area, number, uint32_t(r.second));
    }
    // The default time-out: fxhost's own, from the answer time.
    QStringList args {"--port", plc.path, "--driver",  QStringLiteral(FX_DRIVER_PATH),
                      "--once", "--json", "--retries", "5"};
    const fxtest::HostOutcome o = fxtest::RunHostProcess(
        QStringLiteral(FXHOST_PATH), args + Writes(10) + RegisterNames(), kLateRunLimitMs);
    ASSERT_TRUE(o.ended);
    int ok = 0, finished = 0;
    for (const QJsonObject &line : JsonLines(o.out)) {
        if (line.contains("write")) {
            if (line.value("outcome").toString() != QLatin1String("finished"))
                continue;
            ++finished;
            const QStringList w = line.value("write").toString().split(QLatin1Char('='));
            EXPECT_EQ(plc.memory.Get("D", w[0].mid(1).toInt()).value_or(0), w[1].toUInt())
                << qPrintable(w.join('='));
            continue;
        }
        if (line.value("state").toString() != QLatin1String("ok"))
            continue;
        ++ok;
        std::string area;
        int number = 0;
        ASSERT_TRUE(
            fxsim::ParseDevice(line.value("name").toString().toStdString(), &area, &number));
        EXPECT_EQ(line.value("values").toVariant().toList().value(0).toInt(),
                  int(plc.memory.Get(area, number).value_or(0)))
            << qPrintable(line.value("name").toString());
    }
    EXPECT_GT(ok, 0) << qPrintable(o.err);
    EXPECT_GT(finished, 0) << qPrintable(o.err);
    EXPECT_GT(plc.server.Counts().dropped, 0u);
}

// Behind a gateway that delays every answer by 200 ms, with replies lost:
// written values read back as written, read values as the controller has them.
TEST(RealTimeLate, BehindAGatewayThatDelays200MsWritesAndReadsPairUp)
{
    QStringList settings;
    for (const auto &r : kRegisters)
        settings << "--set" << QStringLiteral("%1=%2").arg(QLatin1String(r.first)).arg(r.second);
    TcpSimulator sim(QStringList {"--turnaround-us", "200000", "--drop", "0.3", "--seed", "5"}
                     + settings);
    ASSERT_FALSE(sim.Address().isEmpty());
    const QStringList host {"--tcp",  sim.Address(), "--driver",  QStringLiteral(FX_DRIVER_PATH),
                            "--once", "--json",      "--retries", "5"};
    // About 17 s on an idle machine: room for a loaded one.
    const fxtest::HostOutcome o = fxtest::RunHostProcess(
        QStringLiteral(FXHOST_PATH), host + Writes(10) + RegisterNames() + QStringList {"D200:10"},
        kLateRunLimitMs);
    ASSERT_TRUE(o.ended);
    QStringList finished;
    QMap<QString, QVariantList> values;
    for (const QJsonObject &line : JsonLines(o.out)) {
        if (line.value("outcome").toString() == QLatin1String("finished"))
            finished << line.value("write").toString();
        if (line.value("state").toString() == QLatin1String("ok"))
            values.insert(line.value("name").toString(), line.value("values").toVariant().toList());
    }
    EXPECT_FALSE(finished.isEmpty()) << qPrintable(o.err);
    for (const auto &r : kRegisters) {
        if (values.contains(QLatin1String(r.first))) {
            EXPECT_EQ(values.value(QLatin1String(r.first)).value(0).toInt(), r.second) << r.first;
        }
    }
    // A finished write is in the controller: the read after it shows it.
    if (values.contains(QStringLiteral("D200:10"))) {
        for (const QString &w : finished) {
            const int i = w.section('=', 0, 0).mid(1).toInt() - 200;
            EXPECT_EQ(values.value(QStringLiteral("D200:10")).value(i).toInt(),
                      w.section('=', 1).toInt())
                << qPrintable(w);
        }
    }
    EXPECT_FALSE(values.isEmpty()) << qPrintable(o.err);
}

namespace {

// Every write finished and every value ok is the controller's, some of each
// came through, and the case is the one named: answers later than the
// answer time, and lost.
void ExpectLateRunPaired(const fxtest::HostOutcome &o, const fxsim::Memory &memory,
                         uint64_t dropped)
{
    ASSERT_TRUE(o.ended) << qPrintable(o.err);
    const Paired p = ExpectPairedWithMemory(o, memory);
    EXPECT_GT(p.finished, 0) << qPrintable(o.err);
    EXPECT_GT(p.ok, 0) << qPrintable(o.err);
    EXPECT_TRUE(o.err.contains(QStringLiteral("later than the answer time of 200 ms")))
        << qPrintable(o.err);
    EXPECT_GT(dropped, 0u);
}

}  // namespace

// fxhost's defaults against a controller 250 ms late, past the 200 ms answer
// time, with a fifth of its replies lost after it did what they answer.
TEST(RealTimeLate, AControllerThatAnswers250MsLateWithRepliesLostPairsEveryWriteAndValue)
{
    fxsim::Options options;
    options.pace = true;
    options.timing.turnaroundUs = 250000;
    options.faults.drop = 0.2;
    options.faults.seed = 11;
    fxtest::PtyController plc(options, 0);
    ASSERT_TRUE(plc.ready);
    SetRegisters(plc.memory);
    const fxtest::HostOutcome o = fxtest::RunHostProcess(
        QStringLiteral(FXHOST_PATH), LateRunArgs({"--port", plc.path}), kLateRunLimitMs);
    ExpectLateRunPaired(o, plc.memory, plc.server.Counts().dropped);
}

// The same behind a gateway that hands every answer over 205 ms late: just
// past the answer time, inside the time-out.
TEST(RealTimeLate, BehindAGatewayThatDelays205MsWithRepliesLostEveryWriteAndValuePairs)
{
    fxsim::Options options;
    options.timing.turnaroundUs = 205000;
    options.faults.drop = 0.2;
    options.faults.seed = 13;
    fxtest::TcpController plc(options);
    ASSERT_TRUE(plc.ready);
    SetRegisters(plc.memory);
    const fxtest::HostOutcome o = fxtest::RunHostProcess(
        QStringLiteral(FXHOST_PATH), LateRunArgs({"--tcp", plc.address}), kLateRunLimitMs);
    ExpectLateRunPaired(o, plc.memory, plc.server.Counts().dropped);
}

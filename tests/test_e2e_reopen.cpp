// SPDX-License-Identifier: MIT
// A USB adapter unplugged and plugged back, played by a socat pair that is
// stopped (both ends vanish) and started again (both ends anew under the
// same names): fxhost says so once each way, marks the values not current
// meanwhile, opens the device again, switches the rate again and reads on.
#include "support/host_process.h"
#include "support/socat_pair.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// D100's state and value in fxhost's JSON lines from `from` on: the last one.
struct Seen {
    QString state;
    int value = -1;
};

Seen LastD100(const QString &out, int from = 0)
{
    Seen seen;
    for (const QString &line : out.mid(from).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        for (const QJsonValue &v : o.value(QStringLiteral("variables")).toArray()) {
            const QJsonObject var = v.toObject();
            if (var.value(QStringLiteral("name")).toString() != QLatin1String("D100"))
                continue;
            seen.state = var.value(QStringLiteral("state")).toString();
            seen.value = var.value(QStringLiteral("values")).toArray().at(0).toInt(-1);
        }
    }
    return seen;
}

TEST(RealTimeReopen, AnUnpluggedDeviceIsWaitedForAndReadAgainWhenItIsBack)
{
    fxtest::SocatPair pair;
    ASSERT_TRUE(pair.Ready()) << "socat did not make its pseudo-terminals";
    ASSERT_TRUE(pair.StartSimulator({"--set", "D100=2468"}));
    fxtest::HostProcess host(QStringLiteral(FXHOST_PATH),
                             {"--port", pair.HostEnd(), "--driver", QStringLiteral(FX_DRIVER_PATH),
                              "--switch-baud", "115200", "--answer-ms", "50", "--timeout", "100",
                              "--json", "--interval", "100", "D100"},
                             30000);
    ASSERT_TRUE(
        host.WaitUntil([&] { return LastD100(host.Output()).state == QLatin1String("ok"); }, 10000))
        << qPrintable(host.Errors());
    EXPECT_EQ(LastD100(host.Output()).value, 2468);

    ASSERT_TRUE(pair.StopSocat());
    const QString gone = QStringLiteral(": the device is gone (");
    ASSERT_TRUE(host.WaitUntil([&] { return host.Errors().contains(gone); }, 5000))
        << qPrintable(host.Errors());
    const int whileGone = host.Output().size();
    EXPECT_TRUE(host.WaitUntil(
        [&] { return LastD100(host.Output(), whileGone).state == QLatin1String("not-current"); },
        5000))
        << qPrintable(host.Output().mid(whileGone));

    ASSERT_TRUE(pair.StartSocat());
    const QString back = QStringLiteral(": back; opened again at 9600 baud");
    ASSERT_TRUE(host.WaitUntil([&] { return host.Errors().contains(back); }, 5000))
        << qPrintable(host.Errors());
    const int afterBack = host.Output().size();
    EXPECT_TRUE(host.WaitUntil(
        [&] {
            const Seen s = LastD100(host.Output(), afterBack);
            return s.state == QLatin1String("ok") && s.value == 2468;
        },
        10000))
        << qPrintable(host.Output().mid(afterBack)) << qPrintable(host.Errors());

    const fxtest::HostOutcome o = host.Finish(true);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.err.count(gone), 1) << qPrintable(o.err);
    EXPECT_EQ(o.err.count(back), 1) << qPrintable(o.err);
    // Switched again: at once, or after the give-ups while the device was away.
    EXPECT_TRUE(o.err.contains(QStringLiteral("switched to 115200 baud again")))
        << qPrintable(o.err);
}

}  // namespace

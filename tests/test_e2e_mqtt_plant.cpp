// SPDX-License-Identifier: MIT
// A plant on one broker: twenty fxhost gateways, each on a controller of its
// own (fxsim, which each fxhost starts on a pseudo-terminal) and each with
// its own id, publishing into one mosquitto of the test's own. mosquitto_sub,
// not fxhost's code, checks that every variable of every gateway arrives,
// good, with the values its own controller was given. On the real clock, so
// RealTime.
#include "support/mosquitto_broker.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using fxtest::MosquittoBroker;
using fxtest::Received;
using fxtest::Subscriber;

constexpr int kGateways = 20;
constexpr int kArrivalLimitMs = 45000;

QString GatewayId(int i)
{
    return QStringLiteral("line%1").arg(i, 2, 10, QLatin1Char('0'));
}

// The variables each gateway reads, and what its controller holds in them:
// D100 the gateway's number, D101 a value of its own, one of M0-M7 on.
const QStringList kVariables = {"D100", "D101", "M0:8"};

QStringList MemoryOf(int i)
{
    return {QStringLiteral("D100=%1").arg(i), QStringLiteral("D101=%1").arg(1000 + 37 * i),
            QStringLiteral("M%1=1").arg(i % 8)};
}

QJsonArray BitsOf(int i)
{
    QJsonArray bits;
    for (int b = 0; b < 8; ++b)
        bits.append(b == i % 8 ? 1 : 0);
    return bits;
}

// fxhost with fxsim of its own; its standard output (the plain live lines)
// thrown away, so that nothing waits on a pipe nobody reads, and its
// standard error kept in a file for the failure message.
class Gateway {
public:
    Gateway(int i, const MosquittoBroker &broker, const QTemporaryDir &dir)
        : errors_(dir.filePath(GatewayId(i) + QStringLiteral(".err")))
    {
        QStringList args {"--plain",      "--interval", "100",        "--mqtt",
                          broker.Url(),   "--mqtt-id",  GatewayId(i), "--driver",
                          FX_DRIVER_PATH, "--sim",      FXSIM_PATH};
        for (const QString &m : MemoryOf(i))
            args << QStringLiteral("--sim-arg=--set=%1").arg(m);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(errors_);
        process_.start(QStringLiteral(FXHOST_PATH), args + kVariables);
        process_.waitForStarted(5000);
    }
    ~Gateway()
    {
        const qint64 pid = process_.processId();
        if (pid > 0 && process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(pid), SIGTERM);
            if (!process_.waitForFinished(5000)) {
                ::kill(pid_t(pid), SIGKILL);
                process_.waitForFinished(5000);
            }
        }
    }
    QString Errors() const
    {
        QFile f(errors_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QString errors_;
    QProcess process_;
};

// Whether the last message on `topic` is good and holds `value`.
bool GoodWith(Subscriber &sub, const QString &topic, const QJsonValue &value)
{
    const QVector<Received> got = sub.On(topic);
    if (got.isEmpty())
        return false;
    const QJsonObject o = got.last().Json();
    return o.value(QStringLiteral("quality")).toString() == QLatin1String("good")
           && o.value(QStringLiteral("value")) == value;
}

TEST(RealTimeMqttPlant, EveryValueOfTwentyGatewaysArrivesOnOneBroker)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.ready);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Subscriber sub(broker, QStringLiteral("fx/+/values/#"));
    std::vector<std::unique_ptr<Gateway>> gateways;
    for (int i = 0; i < kGateways; ++i)
        gateways.push_back(std::make_unique<Gateway>(i, broker, dir));

    // Per gateway and variable, the value its own controller holds.
    auto expected = [](int i, const QString &name) -> QJsonValue {
        if (name == QLatin1String("D100"))
            return i;
        if (name == QLatin1String("D101"))
            return 1000 + 37 * i;
        return BitsOf(i);
    };
    auto missing = [&] {
        QStringList out;
        for (int i = 0; i < kGateways; ++i) {
            for (const QString &name : kVariables) {
                const QString topic = QStringLiteral("fx/%1/values/%2").arg(GatewayId(i), name);
                if (!GoodWith(sub, topic, expected(i, name)))
                    out << topic;
            }
        }
        return out;
    };
    const bool all = fxtest::WaitFor([&] { return missing().isEmpty(); }, kArrivalLimitMs);
    QString errors;
    for (int i = 0; !all && i < kGateways; ++i)
        errors += GatewayId(i) + QStringLiteral(": ") + gateways[size_t(i)]->Errors() + '\n';
    ASSERT_TRUE(all) << qPrintable(missing().join(QLatin1Char(' '))) << '\n' << qPrintable(errors);

    // Nothing under the filter that is not one of the gateways' variables:
    // no gateway publishes under another's id.
    QSet<QString> known;
    for (int i = 0; i < kGateways; ++i) {
        for (const QString &name : kVariables)
            known.insert(QStringLiteral("fx/%1/values/%2").arg(GatewayId(i), name));
    }
    for (const Received &r : sub.All())
        EXPECT_TRUE(known.contains(r.topic)) << qPrintable(r.topic);
}

}  // namespace

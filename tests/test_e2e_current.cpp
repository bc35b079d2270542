// SPDX-License-Identifier: MIT
// fxhost's live output when the controller falls silent: within the bound
// every variable is said to be not current, with its last value kept, and
// never before; once the controller answers again it is current again.
#include "support/host_process.h"
#include "support/sim_controller.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using fxtest::PtyController;

// A variable as one refresh of the output shows it.
struct Seen {
    QString state;  // "ok", "not current" (JSON's "not-current" alike)
    QString value;  // the first element's, "-" or empty when none
    double ageMs = -1;  // JSON only; -1 when not given
    QString lastRead;
};

struct Screen {
    qint64 atMs;  // read by the test then, on its clock
    QMap<QString, Seen> vars;
    int giveUps = 0;
};

enum class Output { Json, Plain };

// Refreshes of fxhost's live output, each when the test read it whole.
class Screens {
public:
    Screens(const QStringList &args, Output output)
        : output_(output), process_(QStringLiteral(FXHOST_PATH), args, fxtest::kHostRunLimitMs)
    {
        clock_.start();
    }
    qint64 NowMs() const { return clock_.elapsed(); }
    // Reads until `done` holds for the screens so far, or limitMs passes.
    bool Until(const std::function<bool()> &done, int limitMs)
    {
        const qint64 end = NowMs() + limitMs;
        QString line;
        while (!done() && NowMs() < end) {
            if (process_.NextLine(&line))
                Take(line);
        }
        return done();
    }
    int Stop() { return process_.Finish(true).status; }
    QString Errors() { return process_.Errors(); }
    QVector<Screen> screens;

private:
    void Take(const QString &line)
    {
        if (output_ == Output::Json) {
            const QJsonObject pass = QJsonDocument::fromJson(line.toUtf8()).object();
            Screen s {NowMs(), {}, pass.value("stats").toObject().value("giveUps").toInt()};
            for (const QJsonValue &v : pass.value("variables").toArray()) {
                const QJsonObject o = v.toObject();
                const QJsonValue first = o.value("values").toArray().at(0);
                const QString state = o.value("state").toString();
                s.vars[o.value("name").toString()] = {
                    state, first.isDouble() ? QString::number(first.toInt()) : QString(),
                    o.value("ageMs").isDouble() ? o.value("ageMs").toDouble() : -1,
                    o.value("lastRead").toString()};
            }
            if (!s.vars.isEmpty())
                screens.append(s);
            return;
        }
        // A plain screen is whole when the next one's statistics line comes.
        if (!line.startsWith(QLatin1String("# "))) {
            rows_ << line;
            return;
        }
        if (!rows_.isEmpty()) {
            Screen s {NowMs(), {}, giveUps_};
            const auto rows = fxtest::PlainRowsOf(rows_);
            for (auto r = rows.begin(); r != rows.end(); ++r)
                s.vars[r.key()] = {r->state, r->decimal, -1, QString()};
            screens.append(s);
        }
        rows_.clear();
        static const QRegularExpression giveUps(QStringLiteral("  give-ups ([0-9]+)  "));
        giveUps_ = giveUps.match(line).captured(1).toInt();
    }

    Output output_;
    fxtest::HostProcess process_;
    QElapsedTimer clock_;
    QStringList rows_;
    int giveUps_ = 0;  // of the screen whose rows come
};

bool All(const Screen &s, const char *state)
{
    for (const Seen &v : s.vars) {
        if (v.state != QLatin1String(state))
            return false;
    }
    return s.vars.size() == 2;
}

bool Any(const Screen &s, const char *state)
{
    for (const Seen &v : s.vars) {
        if (v.state == QLatin1String(state))
            return true;
    }
    return false;
}

QString Text(const QVector<Screen> &screens)
{
    QStringList lines;
    for (const Screen &s : screens) {
        QStringList vars;
        for (auto v = s.vars.begin(); v != s.vars.end(); ++v)
            vars << QStringLiteral("%1 %2 %3 %4").arg(v.key(), v->value, v->state).arg(v->ageMs);
        lines << QStringLiteral("%1 ms: %2").arg(s.atMs).arg(vars.join(QStringLiteral(", ")));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

TEST(RealTimeLiveNotCurrent, ASilentControllersVariablesAreNotCurrentWithinTheBound)
{
    constexpr int kTimeoutMs = 300;
    constexpr int kIntervalMs = 100;
    // The link is lost a time-out after the request's time-out (and a value
    // is old after two passes and a time-out); a refresh shows it within an
    // interval, and a loaded machine may take a little longer.
    constexpr int kBoundMs = 2 * kTimeoutMs + 2 * kIntervalMs + 300;
    const struct {
        const char *what;
        Output output;
        QStringList args;
    } cases[] = {{"--json", Output::Json, {"--json"}}, {"plain lines", Output::Plain, {"--plain"}}};
    for (const auto &c : cases) {
        PtyController plc;
        ASSERT_TRUE(plc.ready);
        plc.memory.Set("D", 0, 17);
        plc.memory.Set("M", 2, 1);
        Screens host(plc.HostArgs(QStringList {"D0", "M0:8", "--retries", "1", "--interval",
                                               QString::number(kIntervalMs)}
                                      + c.args,
                                  kTimeoutMs),
                     c.output);
        int good = 0;
        ASSERT_TRUE(host.Until(
            [&] {
                good = 0;
                for (const Screen &s : host.screens)
                    good += All(s, "ok") && s.vars.value("D0").value == "17";
                return good >= 3;
            },
            10000))
            << c.what << "\n"
            << qPrintable(Text(host.screens)) << qPrintable(host.Errors());
        const QString values = host.screens.last().vars.value("M0:8").value;
        const qint64 silentAtMs = host.NowMs();
        const QDateTime silentAt = QDateTime::currentDateTimeUtc();
        plc.server.SetAnswering(false);
        const auto firstNotCurrent = [&] {
            for (int i = 0; i < host.screens.size(); ++i) {
                if (host.screens[i].atMs >= silentAtMs && All(host.screens[i], "not-current"))
                    return i;
            }
            return -1;
        };
        // Two in a row, for the age to grow between them.
        host.Until(
            [&] {
                const int i = firstNotCurrent();
                return i >= 0 && i + 1 < host.screens.size();
            },
            kBoundMs + 1000);
        const int i = firstNotCurrent();
        ASSERT_GE(i, 0) << c.what << ": silent at " << silentAtMs << " ms\n"
                        << qPrintable(Text(host.screens));
        const Screen &marked = host.screens[i];
        EXPECT_LE(marked.atMs - silentAtMs, kBoundMs) << c.what << "\n"
                                                      << qPrintable(Text(host.screens));
        // Nothing is marked while it is current: before the silence, nor
        // within a time-out of it (the last good read was no later).
        for (const Screen &s : host.screens) {
            if (s.atMs < silentAtMs + kTimeoutMs) {
                EXPECT_FALSE(Any(s, "not-current")) << c.what << ": at " << s.atMs << " ms\n"
                                                    << qPrintable(Text(host.screens));
            }
        }
        // The last values stay, marked.
        EXPECT_EQ(marked.vars.value("D0").value, QStringLiteral("17")) << c.what;
        EXPECT_EQ(marked.vars.value("M0:8").value, values) << c.what;
        if (c.output == Output::Json) {
            const Seen d0 = marked.vars.value("D0");
            EXPECT_GE(d0.ageMs, kTimeoutMs) << c.what;
            EXPECT_LE(d0.ageMs, marked.atMs - silentAtMs + 2 * kIntervalMs) << c.what;
            EXPECT_GT(host.screens[i + 1].vars.value("D0").ageMs, d0.ageMs) << c.what;
            const QDateTime lastRead = QDateTime::fromString(d0.lastRead, Qt::ISODateWithMs);
            ASSERT_TRUE(lastRead.isValid()) << qPrintable(d0.lastRead);
            EXPECT_EQ(lastRead.timeSpec(), Qt::UTC) << qPrintable(d0.lastRead);
            EXPECT_LE(qAbs(lastRead.msecsTo(silentAt)), 2000) << qPrintable(d0.lastRead);
        }
        // Once both reads are given up the driver's image may hold anything:
        // the values shown are still those of the last good read.
        ASSERT_TRUE(host.Until([&] { return host.screens.last().giveUps >= 2; }, 5000))
            << c.what << "\n"
            << qPrintable(Text(host.screens));
        EXPECT_TRUE(All(host.screens.last(), "not-current")) << c.what;
        EXPECT_EQ(host.screens.last().vars.value("D0").value, QStringLiteral("17")) << c.what;
        EXPECT_EQ(host.screens.last().vars.value("M0:8").value, values) << c.what;

        // Answered again, it is current again.
        plc.memory.Set("D", 0, 4242);
        plc.server.SetAnswering(true);
        const int before = host.screens.size();
        EXPECT_TRUE(host.Until(
            [&] {
                for (int k = before; k < host.screens.size(); ++k) {
                    const Screen &s = host.screens[k];
                    if (All(s, "ok") && s.vars.value("D0").value == "4242"
                        && s.vars.value("D0").ageMs < 0)
                        return true;
                }
                return false;
            },
            5000))
            << c.what << "\n"
            << qPrintable(Text(host.screens.mid(before)));
        EXPECT_EQ(host.Stop(), 0) << c.what << qPrintable(host.Errors());
    }
}

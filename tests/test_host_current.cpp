// SPDX-License-Identifier: MIT
// When what fxhost shows of a variable is no longer current: the rule on a
// clock of the test's own, laid over the read states it is taken from.
#include "host/exchange/current.h"
#include "host/exchange/readstates.h"
#include "host/views/liveview.h"
#include "host/views/view.h"
#include "host/web/webstate.h"
#include "support/fake_clock.h"
#include "support/variable_of.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>

using namespace fxhost;
using fxtest::FakeClock;

namespace {

constexpr qint64 kMs = 1000;
// Ten passes of 50 ms timed and a read time-out of 233 ms: 333 ms in all.
constexpr qint64 kPassUs = 50 * kMs;
constexpr qint64 kTimeoutUs = 233 * kMs;
constexpr qint64 kBoundUs = 2 * kPassUs + kTimeoutUs;

Variable Var(const char *area, int number, int count)
{
    return fxtest::VariableOf(area, number, count);
}

// A read of `words` registers from D`start`, as the loop hands its step over
// at the clock's time.
StepResult ReadOfD(const FakeClock &clock, int start, int words, int code)
{
    StepResult r;
    r.kind = StepResult::Exchanged;
    r.item.area = QStringLiteral("D");
    r.item.start = start;
    r.item.count = words;
    r.item.opKind = FX3U_OP_READ;
    r.frameItem = r.item;
    r.request = QByteArray("\x02"
                           "E000000")
                + QByteArray::number(2 * words, 16).rightJustified(2, '0').toUpper()
                + QByteArray("\x03"
                             "00");
    r.code = code;
    r.finished = true;
    r.atUs = clock.NowUs();
    return r;
}

enum class Reads {
    None,  // no reply came yet
    Answered,  // D0:4 was answered
    ThenGivenUp,  // answered, and its next read given up at once
};

struct Case {
    const char *what;
    Reads reads;
    qint64 waitUs;  // after the last read, or after the reads began when none
    qint64 passes;  // timed so far, each kPassUs
    qint64 outOfStepUs;  // -1: in step; else out of step for this long
    bool failing;
    bool lineFailed;
    VarState shown;
    LinkState link;
    const char *variable = "D0:4";
};

const Case kCases[] = {
    {"a fresh read", Reads::Answered, 10 * kMs, 10, -1, false, false, VarState::Ok,
     LinkState::Connected},
    {"just under the bound", Reads::Answered, kBoundUs, 10, -1, false, false, VarState::Ok,
     LinkState::Connected},
    {"just over the bound", Reads::Answered, kBoundUs + 1, 10, -1, false, false,
     VarState::NotCurrent, LinkState::Connected},
    // Until a pass is timed, a pass is as long as the reads have turned.
    {"never read before a pass was timed", Reads::None, 10000 * kMs, 0, -1, false, false,
     VarState::Pending, LinkState::Connected},
    {"never read, just under the bound from the start", Reads::None, kBoundUs, 10, -1, false, false,
     VarState::Pending, LinkState::Connected},
    {"never read, just over the bound from the start", Reads::None, kBoundUs + 1, 10, -1, false,
     false, VarState::NotCurrent, LinkState::Connected},
    {"given up within the bound", Reads::ThenGivenUp, kBoundUs, 10, -1, true, false,
     VarState::GivenUp, LinkState::Retrying},
    {"given up past the bound", Reads::ThenGivenUp, kBoundUs + 1, 10, -1, true, false,
     VarState::NotCurrent, LinkState::Retrying},
    {"a reply failed, the line in step", Reads::Answered, 10 * kMs, 10, -1, true, false,
     VarState::Ok, LinkState::Retrying},
    {"out of step for the time-out", Reads::Answered, 10 * kMs, 10, kTimeoutUs, true, false,
     VarState::Ok, LinkState::Retrying},
    {"out of step for longer: the link is lost", Reads::Answered, 10 * kMs, 10, kTimeoutUs + 1,
     true, false, VarState::NotCurrent, LinkState::Lost},
    {"lost before anything was read", Reads::None, 10 * kMs, 0, kTimeoutUs + 1, true, false,
     VarState::NotCurrent, LinkState::Lost},
    {"the line failed", Reads::Answered, 10 * kMs, 10, -1, false, true, VarState::NotCurrent,
     LinkState::Lost},
    // No read would make it readable: that stays said.
    {"not readable, the link lost", Reads::Answered, 10 * kMs, 10, kTimeoutUs + 1, true, false,
     VarState::NotReadable, LinkState::Lost, "D100"},
};

}  // namespace

TEST(LiveCurrentRule, AVariableIsNotCurrentPastTwoPassesAndTheTimeOutOrWhileTheLinkIsLost)
{
    for (const Case &c : kCases) {
        FakeClock clock;
        ReadStates states;
        states.Reset(1);
        const qint64 beganUs = clock.NowUs();
        if (c.reads != Reads::None) {
            clock.SleepUs(20 * kMs);
            states.Note(ReadOfD(clock, 0, 4, FX3U_RESULT_GOOD));
        }
        if (c.reads == Reads::ThenGivenUp)
            states.Note(ReadOfD(clock, 0, 4, FX3U_RESULT_BAD_REPLY));
        const Variable v = c.variable == QLatin1String("D100") ? Var("D", 100, 1) : Var("D", 0, 4);
        const qint64 readUs = states.LastGoodUs(v);
        EXPECT_EQ(readUs, c.reads == Reads::None || c.variable == QLatin1String("D100")
                              ? -1
                              : beganUs + 20 * kMs)
            << c.what;
        clock.SleepUs(c.waitUs);

        ExchangeStats stats;
        stats.passes = c.passes;
        stats.lastPassUs = c.passes > 0 ? kPassUs : 0;
        stats.failing = c.failing;
        stats.inStep = c.outOfStepUs < 0;
        stats.outOfStepSinceUs = c.outOfStepUs < 0 ? 0 : clock.NowUs() - c.outOfStepUs;
        const LinkFacts facts = FactsOf(stats, clock.NowUs(), beganUs, kTimeoutUs, c.lineFailed);
        EXPECT_EQ(int(ShownState(states.StateOf(v), readUs, facts)), int(c.shown)) << c.what;
        EXPECT_EQ(int(LinkOf(facts)), int(c.link)) << c.what;
    }
}

// The values shown are as old as the oldest of their elements' last good
// replies; a failed read makes nothing fresher, a new read list forgets all.
TEST(LiveCurrentRule, AVariablesLastGoodReadIsItsOldestElements)
{
    FakeClock clock;
    ReadStates states;
    states.Reset(2);
    const Variable v = Var("D", 0, 4);
    EXPECT_EQ(states.LastGoodUs(v), -1);
    states.Note(ReadOfD(clock, 0, 2, FX3U_RESULT_GOOD));
    const qint64 first = clock.NowUs();
    EXPECT_EQ(states.LastGoodUs(v), -1) << "D2 and D3 were never read";
    EXPECT_EQ(states.LastGoodUs(Var("D", 1, 1)), first);
    clock.SleepUs(30 * kMs);
    states.Note(ReadOfD(clock, 2, 2, FX3U_RESULT_GOOD));
    const qint64 second = clock.NowUs();
    EXPECT_EQ(states.LastGoodUs(v), first);
    clock.SleepUs(30 * kMs);
    states.Note(ReadOfD(clock, 0, 2, FX3U_RESULT_GOOD));
    EXPECT_EQ(states.LastGoodUs(v), second);
    clock.SleepUs(30 * kMs);
    states.Note(ReadOfD(clock, 0, 4, FX3U_RESULT_BAD_REPLY));
    EXPECT_EQ(states.LastGoodUs(v), second);
    states.Reset(2);
    EXPECT_EQ(states.LastGoodUs(v), -1);
}

namespace {

// D100 read 100 ms ago; D200:2 not current, read 2.5 s ago; M0:4 not current
// and never read, as the exchange thread hands them over at 10 s.
struct Shown {
    QVector<Variable> variables {Var("D", 100, 1), Var("D", 200, 2), Var("M", 0, 4)};
    LiveSnapshot snapshot;
    // Wall-clock time of D200's read: 2024-05-01T12:00:00Z.
    qint64 readEpochUs = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch()
                         * 1000;
    qint64 toEpochUs = 0;

    Shown()
    {
        variables[0].device.text = QStringLiteral("D100");
        variables[1].device.text = QStringLiteral("D200:2");
        variables[2].device.text = QStringLiteral("M0:4");
        LiveSnapshot &s = snapshot;
        s.nowUs = 10000 * kMs;
        s.values = {QByteArray("\xD2\x04", 2), QByteArray("\x07\x00\xFE\xFF", 4), QByteArray()};
        s.states = {VarState::Ok, VarState::NotCurrent, VarState::NotCurrent};
        s.readUs = {9900 * kMs, 7500 * kMs, -1};
        s.link = LinkState::Lost;
        toEpochUs = readEpochUs - 7500 * kMs;
    }
};

// What a view of this format prints for one screen of the live view.
QStringList Drawn(Format format, bool table, const Shown &shown)
{
    FILE *out = std::tmpfile();
    {
        const std::unique_ptr<View> view = MakeView(
            format, table,
            {shown.variables, out, stderr, QStringLiteral("the title"), 0, shown.toEpochUs});
        view->StartLive(0);
        view->Draw(shown.snapshot);
    }
    std::rewind(out);
    QString text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, out))
        text += QString::fromUtf8(buffer);
    std::fclose(out);
    for (const char *sequence : {"\x1b[2J", "\x1b[H", "\x1b[K", "\x1b[J"})
        text.remove(QLatin1String(sequence));
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

}  // namespace

// A variable that is not current keeps its last good values, marked; one
// never read shows none. A current one's line is as it always was.
TEST(NotCurrentView, PlainLinesAndTheTableSayNotCurrentBesideTheLastValues)
{
    const Shown shown;
    const QStringList plain = Drawn(Format::Text, false, shown);
    ASSERT_EQ(plain.size(), 5) << qPrintable(plain.join('\n'));
    EXPECT_TRUE(plain[0].startsWith(QStringLiteral("# requests ")));
    EXPECT_EQ(plain.mid(1), QStringList({"D100 1234 0x04D2 0000010011010010 ok",
                                         "D200 7 0x0007 0000000000000111 not-current",
                                         "D201 -2 0xFFFE 1111111111111110 not-current",
                                         "M0:4 - - - not-current"}));

    const QStringList table = Drawn(Format::Text, true, shown);
    const auto rowOf = [&](const char *name) {
        for (const QString &line : table) {
            if (line.startsWith(QLatin1String(name) + QLatin1Char(' ')))
                return line.simplified();
        }
        return QString();
    };
    EXPECT_EQ(rowOf("D100"), QStringLiteral("D100 1234 0x04D2 0000010011010010 ok"));
    EXPECT_EQ(rowOf("D201"), QStringLiteral("D201 -2 0xFFFE 1111111111111110 not-current"));
    EXPECT_EQ(rowOf("M0:4"), QStringLiteral("M0:4 - - - not-current"));
}

// Rows below the screen's edge that are not current are counted, as the
// given-up ones are.
TEST(NotCurrentView, TheTableCountsTheRowsNotCurrentBelowItsEdge)
{
    const Shown shown;
    // 8 lines: 5 around the rows, 1 of statistics, 1 row and the summary.
    const QString screen = FittedTableScreen(QStringLiteral("t"), shown.variables, shown.snapshot,
                                             {QStringLiteral("stats")}, TerminalSize {8, 80});
    EXPECT_TRUE(screen.contains(QStringLiteral("... 3 more, 3 not current\x1b[K")))
        << qPrintable(screen);
    EXPECT_EQ(MoreRowsLine(4962, 3, 2),
              QStringLiteral("... 4,962 more, 3 given up, 2 not current"));
    EXPECT_EQ(MoreRowsLine(10, 0, 0), QStringLiteral("... 10 more"));
}

TEST(NotCurrentView, JsonGivesTheAgeAndTimeOfTheLastGoodReadOfWhatIsNotCurrent)
{
    const Shown shown;
    const QStringList lines = Drawn(Format::Json, false, shown);
    ASSERT_EQ(lines.size(), 1);
    const QJsonArray vars =
        QJsonDocument::fromJson(lines[0].toUtf8()).object().value("variables").toArray();
    ASSERT_EQ(vars.size(), 3) << qPrintable(lines[0]);
    // A current variable's object is as it was, without a read time.
    EXPECT_EQ(QJsonDocument(vars[0].toObject()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"address":"100","area":"D","count":1,"name":"D100",)"
                         R"("state":"ok","values":[1234]})"));
    const QJsonObject read = vars[1].toObject();
    EXPECT_EQ(read.value("state").toString(), QStringLiteral("not-current"));
    EXPECT_EQ(read.value("values").toArray(), QJsonArray({7, -2}));
    EXPECT_EQ(read.value("ageMs").toDouble(-1), 2500);
    EXPECT_EQ(read.value("lastRead").toString(), QStringLiteral("2024-05-01T12:00:00.000Z"));
    const QJsonObject never = vars[2].toObject();
    EXPECT_EQ(never.value("state").toString(), QStringLiteral("not-current"));
    EXPECT_TRUE(never.value("values").isNull());
    ASSERT_TRUE(never.contains("ageMs"));
    EXPECT_TRUE(never.value("ageMs").isNull());
    EXPECT_TRUE(never.value("lastRead").isNull());
}

TEST(NotCurrentView, CsvSaysNotCurrentInTheStateColumnBesideTheLastValues)
{
    const QStringList lines = Drawn(Format::Csv, false, Shown());
    EXPECT_EQ(lines,
              QStringList({"time,variable,area,address,element,value,state,description",
                           "10.000,D100,D,100,0,1234,ok,", "10.000,D200:2,D,200,0,7,not-current,",
                           "10.000,D200:2,D,200,1,-2,not-current,",
                           "10.000,M0:4,M,0,0,,not-current,", "10.000,M0:4,M,0,1,,not-current,",
                           "10.000,M0:4,M,0,2,,not-current,", "10.000,M0:4,M,0,3,,not-current,"}));
}

namespace {

QJsonObject EventData(const std::string &event, const char *name)
{
    const std::string head = std::string("event: ") + name + "\ndata: ";
    EXPECT_EQ(event.rfind(head, 0), 0u) << event.substr(0, 40);
    return QJsonDocument::fromJson(QByteArray::fromStdString(event.substr(head.size()))).object();
}

}  // namespace

TEST(WebNotCurrent, ValuesGiveEveryVariablesAgeAndTheControllerLink)
{
    const Shown shown;
    const FrameLog frames(0, 9600);
    WebState state(shown.variables, {QStringLiteral("t"), 500, 0, shown.toEpochUs}, frames);
    state.Update(shown.snapshot);
    const QJsonObject values = QJsonDocument::fromJson(state.ValuesJson()).object();
    EXPECT_EQ(values.value("link").toString(), QStringLiteral("lost"));
    const QJsonArray vars = values.value("variables").toArray();
    ASSERT_EQ(vars.size(), 3);
    const struct {
        const char *state;
        double ageMs;  // -1: null
    } expected[] = {{"ok", 100}, {"not-current", 2500}, {"not-current", -1}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject o = vars[i].toObject();
        EXPECT_EQ(o.value("state").toString(), QLatin1String(expected[i].state)) << i;
        ASSERT_TRUE(o.contains("ageMs")) << i;
        EXPECT_EQ(o.value("ageMs").isNull() ? -1 : o.value("ageMs").toDouble(), expected[i].ageMs)
            << i;
    }
    EXPECT_EQ(vars[1].toObject().value("lastRead").toString(),
              QStringLiteral("2024-05-01T12:00:00.000Z"));
    EXPECT_EQ(QJsonDocument::fromJson(state.StatsJson()).object().value("link").toString(),
              QStringLiteral("lost"));
}

// The page gets each row's state and last good read; a new read of the
// same values is sent as its time alone.
TEST(WebNotCurrent, ThePushStreamSendsStatesReadTimesAndTheLink)
{
    Shown shown;
    const FrameLog frames(0, 9600);
    WebState state(shown.variables, {QStringLiteral("t"), 500, 0, shown.toEpochUs}, frames);
    state.Update(shown.snapshot);
    WebState::Seen seen;
    const QJsonObject page = EventData(state.NextEvent(&seen, 2000), "page");
    EXPECT_EQ(page.value("heartbeatMs").toInt(), 2000);
    EXPECT_EQ(page.value("stats").toObject().value("link").toString(), QStringLiteral("lost"));
    const QJsonArray rows = page.value("rows").toArray();
    ASSERT_EQ(rows.size(), 4);
    const double readMs = double(shown.readEpochUs / 1000);
    const struct {
        const char *state;
        const char *value;
        double readAt;  // -1: null
    } expected[] = {{"ok", "1234", readMs + 2400},
                    {"not-current", "7", readMs},
                    {"not-current", "-2", readMs},
                    {"not-current", "-", -1}};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject r = rows[i].toObject();
        EXPECT_EQ(r.value("state").toString(), QLatin1String(expected[i].state)) << i;
        EXPECT_EQ(r.value("value").toString(), QLatin1String(expected[i].value)) << i;
        EXPECT_EQ(r.value("readAt").isNull() ? -1 : r.value("readAt").toDouble(),
                  expected[i].readAt)
            << i;
    }

    // D100 read again, the same value; D200 read again and current.
    LiveSnapshot &s = shown.snapshot;
    s.nowUs += 500 * kMs;
    s.readUs = {10400 * kMs, 10300 * kMs, -1};
    s.states = {VarState::Ok, VarState::Ok, VarState::NotCurrent};
    s.link = LinkState::Connected;
    state.Update(s);
    const QJsonObject update = EventData(state.NextEvent(&seen, 2000), "update");
    const QJsonObject changed = update.value("rows").toObject();
    EXPECT_EQ(changed.keys(), QStringList({"1", "2"})) << "the rows whose state changed";
    EXPECT_EQ(changed.value("1").toObject().value("state").toString(), QStringLiteral("ok"));
    EXPECT_EQ(changed.value("1").toObject().value("readAt").toDouble(), readMs + 2800);
    const QJsonObject reads = update.value("reads").toObject();
    EXPECT_EQ(reads.keys(), QStringList({"0"}));
    EXPECT_EQ(reads.value("0").toDouble(), readMs + 2900);
    EXPECT_EQ(update.value("stats").toObject().value("link").toString(),
              QStringLiteral("connected"));
}

// SPDX-License-Identifier: MIT
// fxhost's output for scripts and its statistics text: JSON objects, CSV
// rows, the failed replies by kind and the summary of --stats.
#include "host/views/output.h"
#include "host/views/scriptoutput.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace fxhost;

namespace {

Variable Var(const char *text, const char *area, const char *address, int count, int number)
{
    Variable v;
    v.device.text = QLatin1String(text);
    v.device.area = QLatin1String(area);
    v.device.address = QLatin1String(address);
    v.device.count = count;
    v.device.shape = FindAreaShape(v.device.area)->shape;
    v.number = number;
    return v;
}

QJsonObject Parsed(const QString &line)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(line);
    return doc.object();
}

QJsonArray Numbers(std::initializer_list<double> values)
{
    QJsonArray a;
    for (double v : values)
        a.append(v);
    return a;
}

}  // namespace

TEST(ScriptOutput, AVariableIsOneJsonObjectOnOneLineWithItsValuesAsNumbers)
{
    struct Case {
        Variable v;
        QByteArray values;
        VarState state;
        QJsonArray numbers;
    } const cases[] = {
        {Var("D100:2", "D", "100", 2, 100), QByteArray("\xD2\x04\xFE\xFF", 4), VarState::Ok,
         Numbers({1234, -2})},
        {Var("M0:4", "M", "0", 4, 0), QByteArray("\x01\x00\x00\x01", 4), VarState::GivenUp,
         Numbers({1, 0, 0, 1})},
        {Var("X17", "X", "17", 1, 15), QByteArray("\x01", 1), VarState::Pending, Numbers({1})},
        {Var("32CV200", "32CV", "200", 1, 0), QByteArray("\xA0\x86\x01\x00", 4), VarState::Ok,
         Numbers({100000})},
        {Var("M3072:2", "M", "3072", 2, 3072), QByteArray("\x00\x00", 2), VarState::NotReadable,
         Numbers({0, 0})},
    };
    const char *const states[] = {"ok", "given-up", "pending", "ok", "not-readable"};
    int k = 0;
    for (const Case &c : cases) {
        const QString line = JsonLine(VariableObject(c.v, c.values, c.state));
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
        const QJsonObject o = Parsed(line);
        EXPECT_EQ(o.value("name").toString(), c.v.device.text);
        EXPECT_EQ(o.value("area").toString(), c.v.device.area);
        EXPECT_EQ(o.value("address").toString(), c.v.device.address);  // as written: X17 is octal
        EXPECT_EQ(o.value("count").toInt(), c.v.device.count);
        // Only what was read has values: the rest shows null.
        if (c.state == VarState::Ok)
            EXPECT_EQ(o.value("values").toArray(), c.numbers) << qPrintable(line);
        else
            EXPECT_TRUE(o.value("values").isNull()) << qPrintable(line);
        EXPECT_EQ(o.value("state").toString(), QLatin1String(states[k++]));
        EXPECT_FALSE(o.contains("description"));
    }
    Variable labelled = Var("D0", "D", "0", 1, 0);
    labelled.label = QStringLiteral("tank \"A\", level");
    EXPECT_EQ(Parsed(JsonLine(VariableObject(labelled, QByteArray(2, 0), VarState::Ok)))
                  .value("description")
                  .toString(),
              labelled.label);
}

TEST(ScriptOutput, CsvHasOneRowPerElementAndQuotesWhatNeedsIt)
{
    EXPECT_EQ(CsvHeader(), QStringLiteral("time,variable,area,address,element,value,state,"
                                          "description"));
    Variable d = Var("D100:2", "D", "100", 2, 100);
    d.label = QStringLiteral("tank \"A\", level");
    EXPECT_EQ(CsvRows(1.5, d, QByteArray("\xD2\x04\xFE\xFF", 4), VarState::Ok),
              QStringList({"1.500,D100:2,D,100,0,1234,ok,\"tank \"\"A\"\", level\"",
                           "1.500,D100:2,D,100,1,-2,ok,\"tank \"\"A\"\", level\""}));
    EXPECT_EQ(
        CsvRows(0, Var("M0:3", "M", "0", 3, 0), QByteArray("\x00\x01\x00", 3), VarState::GivenUp),
        QStringList({"0.000,M0:3,M,0,0,,given-up,", "0.000,M0:3,M,0,1,,given-up,",
                     "0.000,M0:3,M,0,2,,given-up,"}));
    EXPECT_EQ(CsvField(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(CsvField(QStringLiteral("two\nlines")), QStringLiteral("\"two\nlines\""));
}

namespace {

ExchangeStats SomeStats()
{
    ExchangeStats s;
    s.requests = 120;
    s.replies = 110;
    s.retries = 8;
    s.giveUps = 2;
    s.passes = 30;
    s.lastPassUs = 41000;
    s.faults[int(ReplyFault::NoReply)] = 4;
    s.faults[int(ReplyFault::BadFrame)] = 3;
    s.faults[int(ReplyFault::Nak)] = 2;
    s.faults[int(ReplyFault::WrongLength)] = 1;
    for (qint64 us : {7900, 8300, 12000})
        s.turnarounds.Add(us);
    return s;
}

}  // namespace

TEST(ScriptOutput, TheStatisticsCarryEveryCounterAndTheTurnaround)
{
    const QJsonObject o = Parsed(JsonLine(StatsObject(SomeStats())));
    const std::pair<const char *, int> counters[] = {
        {"requests", 120}, {"replies", 110}, {"retries", 8}, {"giveUps", 2},     {"passes", 30},
        {"noReply", 4},    {"badFrame", 3},  {"nak", 2},     {"wrongLength", 1},
    };
    for (const auto &c : counters)
        EXPECT_EQ(o.value(QLatin1String(c.first)).toInt(-1), c.second) << c.first;
    EXPECT_DOUBLE_EQ(o.value("passMs").toDouble(), 41.0);
    const QJsonObject t = o.value("turnaroundMs").toObject();
    EXPECT_DOUBLE_EQ(t.value("min").toDouble(), 7.9);
    EXPECT_NEAR(t.value("median").toDouble(), 8.3, 0.083);
    EXPECT_DOUBLE_EQ(t.value("max").toDouble(), 12.0);
    EXPECT_FALSE(Parsed(JsonLine(StatsObject(ExchangeStats()))).contains("turnaroundMs"));
}

TEST(ScriptOutput, AWriteIsReportedWithItsOutcomeAndTheCallbacksStatus)
{
    WriteJob job;
    job.write.device.text = QStringLiteral("D100");
    job.write.value = -5;
    const QJsonObject finished = Parsed(JsonLine(WriteObject(job, WriteOutcome::Finished)));
    EXPECT_EQ(finished.value("write").toString(), QStringLiteral("D100=-5"));
    EXPECT_EQ(finished.value("outcome").toString(), QStringLiteral("finished"));
    EXPECT_EQ(finished.value("status").toInt(), 1);
    EXPECT_EQ(Parsed(JsonLine(WriteObject(job, WriteOutcome::GivenUp))).value("status").toInt(), 2);
    const QJsonObject notSent = Parsed(JsonLine(WriteObject(job, WriteOutcome::NotSent)));
    EXPECT_EQ(notSent.value("outcome").toString(), QStringLiteral("not-sent"));
    EXPECT_FALSE(notSent.contains("status"));  // no callback came
}

TEST(StatsText, TheLiveLineAndTheSummaryNameEveryKindOfFailedReply)
{
    EXPECT_EQ(FaultsLine(SomeStats()).toStdString(),
              QStringLiteral("no reply 4  bad frame 3  NAK 2  wrong length 1  turnaround "
                             "min/median/max 7.90/8.30/12.0 ms")
                  .toStdString());
    EXPECT_EQ(FaultsLine(ExchangeStats()).toStdString(),
              QStringLiteral("no reply 0  bad frame 0  NAK 0  wrong length 0  turnaround "
                             "min/median/max -")
                  .toStdString());
    ExchangeStats late = SomeStats();
    late.answerMs = 313;
    late.probes = 5;
    late.tooEarly = 1;
    late.lateNote = QStringLiteral("the controller answered 250 ms after a request");
    const QStringList summary = StatsSummary(late);
    ASSERT_EQ(summary.size(), 5);
    EXPECT_EQ(summary[3].toStdString(),
              "answer time 313 ms; probes 5; answers that came too early 1");
    EXPECT_EQ(summary[4], late.lateNote);
    EXPECT_EQ(StatsSummary(SomeStats()).size(), 4);  // no note while nothing came late
    EXPECT_EQ(summary[0].toStdString(),
              "requests 120, good replies 110, retries 8, give-ups 2, passes 30");
    EXPECT_EQ(summary[1].toStdString(),
              "failed replies: no reply 4, bad checksum or form 3, NAK 2, wrong length 1");
    EXPECT_TRUE(summary[2].startsWith(QStringLiteral("turnaround: min 7.90 ms, median 8.")))
        << qPrintable(summary[2]);
    EXPECT_TRUE(summary[2].endsWith(QStringLiteral("max 12.0 ms over 3 replies")));
}

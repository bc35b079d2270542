// SPDX-License-Identifier: MIT
// GET /metrics' text: every family with its HELP and TYPE lines, the
// histogram's buckets exact and cumulative, and the whole accepted by
// Debian's promtool.
#include "host/exchange/linestats.h"
#include "host/web/metrics.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

using fxhost::MetricsFacts;
using fxhost::MetricsText;

// promtool's verdict on a scrape: empty when it found nothing to say.
QString PromtoolSays(const QByteArray &text, int *status)
{
    QProcess promtool;
    promtool.start(QStringLiteral("promtool"),
                   {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!promtool.waitForStarted(10000)) {
        *status = -1;
        return QStringLiteral("promtool did not start");
    }
    promtool.write(text);
    promtool.closeWriteChannel();
    promtool.waitForFinished(30000);
    *status = promtool.exitCode();
    return QString::fromUtf8(promtool.readAllStandardOutput() + promtool.readAllStandardError());
}

MetricsFacts Busy()
{
    fxhost::ExchangeStats stats;
    stats.requests = 120;
    stats.replies = 110;
    stats.retries = 7;
    stats.giveUps = 3;
    stats.probes = 2;
    stats.passes = 40;
    stats.lastPassUs = 36500;
    stats.answerMs = 250;
    stats.latencyTimerMs = 1;
    stats.faults[int(fxhost::ReplyFault::NoReply)] = 6;
    stats.faults[int(fxhost::ReplyFault::Nak)] = 4;
    for (qint64 us : {800, 1000, 1001, 19000, 5000000, 7000000})
        stats.turnarounds.Add(us);
    MetricsFacts f;
    fxhost::TakeStats(stats, &f);
    f.baud = 115200;
    f.link = fxhost::LinkState::Retrying;
    f.variables = 9;
    f.notCurrent = 2;
    f.writes[int(fxhost::WriteOutcome::Finished)] = 5;
    f.writes[int(fxhost::WriteOutcome::GivenUp)] = 1;
    return f;
}

TEST(Metrics, PromtoolFindsNothingToSay)
{
    for (const MetricsFacts &f : {MetricsFacts(), Busy()}) {
        int status = 0;
        const QString said = PromtoolSays(MetricsText(f), &status);
        EXPECT_EQ(status, 0) << qPrintable(said) << MetricsText(f).constData();
        EXPECT_TRUE(said.trimmed().isEmpty()) << qPrintable(said);
    }
}

TEST(Metrics, GivesEachFigureInBaseUnits)
{
    const QByteArray text = MetricsText(Busy());
    for (const char *line : {
             "fxhost_requests_total 120\n",
             "fxhost_replies_total 110\n",
             "fxhost_failed_replies_total{kind=\"no_reply\"} 6\n",
             "fxhost_failed_replies_total{kind=\"nak\"} 4\n",
             "fxhost_failed_replies_total{kind=\"bad_frame\"} 0\n",
             "fxhost_retries_total 7\n",
             "fxhost_give_ups_total 3\n",
             "fxhost_probes_total 2\n",
             "fxhost_pass_seconds 0.0365\n",
             "fxhost_answer_time_seconds 0.25\n",
             "fxhost_line_baud 115200\n",
             "fxhost_usb_latency_timer_seconds 0.001\n",
             "fxhost_controller_link{state=\"connected\"} 0\n",
             "fxhost_controller_link{state=\"retrying\"} 1\n",
             "fxhost_controller_link{state=\"lost\"} 0\n",
             "fxhost_variables 9\n",
             "fxhost_variables_not_current 2\n",
             "fxhost_writes_total{outcome=\"finished\"} 5\n",
             "fxhost_writes_total{outcome=\"given-up\"} 1\n",
             "fxhost_writes_total{outcome=\"refused\"} 0\n",
             "# TYPE fxhost_turnaround_seconds histogram\n",
         })
        EXPECT_TRUE(text.contains(line)) << line << text.constData();
}

// A sample on a bound is counted in its bucket; the buckets add up.
TEST(Metrics, TheTurnaroundBucketsAreExactAndCumulative)
{
    const QByteArray text = MetricsText(Busy());
    for (const char *line : {
             "fxhost_turnaround_seconds_bucket{le=\"0.001\"} 2\n",
             "fxhost_turnaround_seconds_bucket{le=\"0.002\"} 3\n",
             "fxhost_turnaround_seconds_bucket{le=\"0.01\"} 3\n",
             "fxhost_turnaround_seconds_bucket{le=\"0.02\"} 4\n",
             "fxhost_turnaround_seconds_bucket{le=\"2\"} 4\n",
             "fxhost_turnaround_seconds_bucket{le=\"5\"} 5\n",
             "fxhost_turnaround_seconds_bucket{le=\"+Inf\"} 6\n",
             "fxhost_turnaround_seconds_count 6\n",
             "fxhost_turnaround_seconds_sum 12.021801\n",
         })
        EXPECT_TRUE(text.contains(line)) << line << text.constData();
}

// Before the first pass there is no pass time, and no timer where none is known.
TEST(Metrics, SaysNothingOfWhatIsNotKnown)
{
    const QByteArray text = MetricsText(MetricsFacts());
    EXPECT_FALSE(text.contains("fxhost_pass_seconds")) << text.constData();
    EXPECT_FALSE(text.contains("fxhost_usb_latency_timer_seconds")) << text.constData();
    EXPECT_TRUE(text.contains("fxhost_controller_link{state=\"connected\"} 1\n"));
}

// With --mqtt the scrape tells the broker link and what waits for it; without,
// nothing of a gateway.
TEST(Metrics, TellTheGatewaysBrokerAndQueueOnlyWhenOneRuns)
{
    MetricsFacts f = Busy();
    EXPECT_FALSE(MetricsText(f).contains("fxhost_mqtt_"));
    f.gateway = true;
    f.brokerConnected = true;
    f.waitingInMemory = 12;
    f.waitingOnDisk = 3400;
    f.published = 98765;
    f.dropped = 7;
    const QByteArray text = MetricsText(f);
    for (const char *line : {
             "fxhost_mqtt_connected 1\n",
             "fxhost_mqtt_waiting_messages{where=\"memory\"} 12\n",
             "fxhost_mqtt_waiting_messages{where=\"disk\"} 3400\n",
             "fxhost_mqtt_published_total 98765\n",
             "fxhost_mqtt_dropped_total 7\n",
         })
        EXPECT_TRUE(text.contains(line)) << line << text.constData();
    int status = 0;
    const QString said = PromtoolSays(text, &status);
    EXPECT_EQ(status, 0) << qPrintable(said);
}

}  // namespace

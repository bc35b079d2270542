// SPDX-License-Identifier: MIT
#include "host/web/metrics.h"

#include "host/views/valuerows.h"

#include <cstdio>

namespace fxhost {
namespace {

// Label values of the failed replies, in ReplyFault's order.
const char *const kFaultLabels[kReplyFaultKinds] = {"no_reply", "bad_frame", "nak", "wrong_length"};

// Builds the text by appending, so the order of calls is the order of the output: Family comes
// first, then the samples of that metric before the next Family, as the format wants a metric's
// lines together. The methods return the object so that calls can be chained.
class Exposition {
public:
    // A metric's HELP and TYPE lines; its samples follow.
    Exposition &Family(const char *name, const char *type, const char *help)
    {
        text_ += "# HELP ";
        text_ += name;
        text_ += ' ';
        text_ += help;
        text_ += "\n# TYPE ";
        text_ += name;
        text_ += ' ';
        text_ += type;
        text_ += '\n';
        return *this;
    }
    // With one overload for qint64 and one for double, a plain int would be ambiguous; callers
    // therefore cast to qint64.
    Exposition &Sample(const char *name, qint64 value, const QByteArray &labels = QByteArray())
    {
        Name(name, labels);
        text_ += QByteArray::number(value);
        text_ += '\n';
        return *this;
    }
    Exposition &Sample(const char *name, double value, const QByteArray &labels = QByteArray())
    {
        Name(name, labels);
        char number[32];
        // Nine significant digits: 12.345678 prints in full, 1234.567891 is rounded to 1234.56789.
        std::snprintf(number, sizeof number, "%.9g", value);
        text_ += number;
        text_ += '\n';
        return *this;
    }
    // A counter or gauge with one sample.
    Exposition &One(const char *name, const char *type, const char *help, qint64 value)
    {
        return Family(name, type, help).Sample(name, value);
    }
    Exposition &One(const char *name, const char *type, const char *help, double value)
    {
        return Family(name, type, help).Sample(name, value);
    }
    const QByteArray &Text() const { return text_; }

private:
    // Without labels the braces are left out; the space at the end separates the name from the
    // value that the caller appends.
    void Name(const char *name, const QByteArray &labels)
    {
        text_ += name;
        if (!labels.isEmpty()) {
            text_ += '{';
            text_ += labels;
            text_ += '}';
        }
        text_ += ' ';
    }
    QByteArray text_;
};

// The value goes between the quotes without escaping, so it must hold no quote, backslash or line
// break.
QByteArray Label(const char *name, const QByteArray &value)
{
    return QByteArray(name) + "=\"" + value + '"';
}

double Seconds(qint64 us)
{
    return double(us) / 1e6;
}

void Turnaround(Exposition &e, const MetricsFacts &f)
{
    const char *name = "fxhost_turnaround_seconds";
    e.Family(name, "histogram", "Request sent to reply complete, for the replies that came.");
    for (int i = 0; i < kTurnaroundBounds; ++i) {
        char bound[32];
        // The bounds are kept in microseconds but the label is in seconds: 20000 becomes
        // le="0.02".
        std::snprintf(bound, sizeof bound, "%g", Seconds(kTurnaroundBoundsUs[i]));
        // Buckets of a histogram are cumulative: a reply is counted in the bucket of each bound it
        // does not exceed, not just in the nearest one.
        e.Sample("fxhost_turnaround_seconds_bucket", f.turnaroundsAtMost[i], Label("le", bound));
    }
    // The last bucket has no upper bound and must equal the count below, so both print
    // f.turnarounds.
    e.Sample("fxhost_turnaround_seconds_bucket", f.turnarounds, Label("le", "+Inf"));
    e.Sample("fxhost_turnaround_seconds_sum", Seconds(f.turnaroundSumUs));
    e.Sample("fxhost_turnaround_seconds_count", f.turnarounds);
}

void Link(Exposition &e, const MetricsFacts &f)
{
    e.Family("fxhost_controller_link", "gauge",
             "The link to the controller: 1 for the state it is in, 0 for the others.");
    // Every state gets a sample on each scrape, so a change of state moves the 1 and sets the old
    // state's series to 0.
    for (LinkState s : {LinkState::Connected, LinkState::Retrying, LinkState::Lost})
        e.Sample("fxhost_controller_link", qint64(f.link == s ? 1 : 0),
                 Label("state", LinkName(s).toLatin1()));
}

void Writes(Exposition &e, const MetricsFacts &f)
{
    e.Family("fxhost_writes_total", "counter", "Writes from the web page, by outcome.");
    // The index into f.writes is also the outcome's enum value, so the outcomes must be numbered
    // from 0 without gaps.
    for (int i = 0; i < kWriteOutcomes; ++i)
        e.Sample("fxhost_writes_total", f.writes[i],
                 Label("outcome", OutcomeName(WriteOutcome(i)).toLatin1()));
}

void Gateway(Exposition &e, const MetricsFacts &f)
{
    e.One("fxhost_mqtt_connected", "gauge", "1 while the MQTT broker holds the connection.",
          qint64(f.brokerConnected ? 1 : 0));
    e.Family("fxhost_mqtt_waiting_messages", "gauge",
             "Messages waiting for the broker, in memory or in the queue directory.");
    // Memory and disk are two samples of one metric, so their sum is the whole backlog.
    e.Sample("fxhost_mqtt_waiting_messages", f.waitingInMemory, Label("where", "memory"));
    e.Sample("fxhost_mqtt_waiting_messages", f.waitingOnDisk, Label("where", "disk"));
    e.One("fxhost_mqtt_published_total", "counter", "Messages the broker took.", f.published);
    e.One("fxhost_mqtt_dropped_total", "counter",
          "Messages dropped, the oldest first, while the broker was away and the queue full.",
          f.dropped);
}

}  // namespace

void TakeStats(const ExchangeStats &stats, MetricsFacts *f)
{
    f->requests = stats.requests;
    f->replies = stats.replies;
    f->retries = stats.retries;
    f->giveUps = stats.giveUps;
    f->probes = stats.probes;
    f->passes = stats.passes;
    // Copied by index, so the order must stay that of kFaultLabels, which MetricsText pairs with
    // these figures.
    for (int k = 0; k < kReplyFaultKinds; ++k)
        f->faults[k] = stats.faults[k];
    const Turnarounds &t = stats.turnarounds;
    f->turnarounds = t.Count();
    f->turnaroundSumUs = t.SumUs();
    for (int i = 0; i < kTurnaroundBounds; ++i)
        f->turnaroundsAtMost[i] = t.AtMost(i);
    // The duration means something only once a pass is complete. The -1 makes MetricsText leave
    // the gauge out, where a 0 would look like a very fast pass.
    f->lastPassUs = stats.passes > 0 ? stats.lastPassUs : -1;
    f->answerMs = stats.answerMs;
    f->latencyTimerMs = stats.latencyTimerMs;
}

// Works from the facts alone and touches no shared state, so it needs no lock of its own.
QByteArray MetricsText(const MetricsFacts &f)
{
    Exposition e;
    e.One("fxhost_requests_total", "counter", "Requests sent to the controller.", f.requests);
    e.One("fxhost_replies_total", "counter", "Good replies from the controller.", f.replies);
    e.Family("fxhost_failed_replies_total", "counter", "Replies that failed, by what came.");
    // Kinds that have not occurred are printed as 0, so their series exist before the first fault
    // and its increase can be seen.
    for (int k = 0; k < kReplyFaultKinds; ++k)
        e.Sample("fxhost_failed_replies_total", f.faults[k], Label("kind", kFaultLabels[k]));
    e.One("fxhost_retries_total", "counter", "Failed replies whose request was sent again.",
          f.retries);
    e.One("fxhost_give_ups_total", "counter", "Requests given up.", f.giveUps);
    e.One("fxhost_probes_total", "counter", "Probes sent to bring the line back in step.",
          f.probes);
    e.One("fxhost_passes_total", "counter", "Full passes over the read list.", f.passes);
    Turnaround(e, f);
    if (f.lastPassUs >= 0)
        e.One("fxhost_pass_seconds", "gauge", "The last full pass over the read list.",
              Seconds(f.lastPassUs));
    e.One("fxhost_answer_time_seconds", "gauge",
          "The controller's longest answer time, as fxhost now takes it.",
          double(f.answerMs) / 1e3);
    e.One("fxhost_line_baud", "gauge", "The line's rate; 0 behind a gateway, which sets its own.",
          qint64(f.baud));
    // A timer of 0 is a known value and is printed; only a negative one leaves the metric out.
    if (f.latencyTimerMs >= 0)
        e.One("fxhost_usb_latency_timer_seconds", "gauge",
              "The USB serial adapter's latency timer.", double(f.latencyTimerMs) / 1e3);
    Link(e, f);
    e.One("fxhost_variables", "gauge", "Variables read.", qint64(f.variables));
    e.One("fxhost_variables_not_current", "gauge",
          "Variables whose last good read is too old, or whose link is lost.",
          qint64(f.notCurrent));
    Writes(e, f);
    // Without a gateway these metrics are absent, which a scraper can tell from a gateway whose
    // broker is disconnected.
    if (f.gateway)
        Gateway(e, f);
    return e.Text();
}

}  // namespace fxhost

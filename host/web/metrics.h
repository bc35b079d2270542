// SPDX-License-Identifier: MIT
// GET /metrics: the link's figures in Prometheus' text exposition format
// (version 0.0.4), from the same snapshot the page is drawn from.
#ifndef FXHOST_METRICS_H
#define FXHOST_METRICS_H

#include "host/exchange/results.h"
#include "host/exchange/writes.h"

#include <QByteArray>

namespace fxhost {

// What one scrape reports: taken from a snapshot of the exchange thread and
// the web writes' outcomes, never from the live loop.
struct MetricsFacts {
    qint64 requests = 0;
    qint64 replies = 0;
    qint64 retries = 0;
    qint64 giveUps = 0;
    qint64 probes = 0;
    qint64 passes = 0;
    qint64 faults[kReplyFaultKinds] = {};
    qint64 turnarounds = 0;
    qint64 turnaroundSumUs = 0;
    qint64 turnaroundsAtMost[kTurnaroundBounds] = {};
    qint64 lastPassUs = -1;  // -1: no pass yet
    int answerMs = 0;
    int baud = 0;
    int latencyTimerMs = -1;  // -1: none known
    LinkState link = LinkState::Connected;
    int variables = 0;
    int notCurrent = 0;
    qint64 writes[kWriteOutcomes] = {};
    // With --mqtt: the gateway's link to the broker and what waits for it.
    bool gateway = false;
    bool brokerConnected = false;
    qint64 waitingInMemory = 0;
    qint64 waitingOnDisk = 0;
    qint64 published = 0;
    qint64 dropped = 0;
};

// The figures of the exchange statistics; the rest is the caller's.
void TakeStats(const ExchangeStats &stats, MetricsFacts *facts);

QByteArray MetricsText(const MetricsFacts &facts);

}  // namespace fxhost

#endif

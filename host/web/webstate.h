// SPDX-License-Identifier: MIT
// What the web view shows, made on a thread of its own from the snapshots
// the exchange thread hands over: the rows of the live table, the link's
// figures, the trend and the frames. Requests read it under a short lock;
// push clients wait for the next update and are sent what changed.
#ifndef FXHOST_WEBSTATE_H
#define FXHOST_WEBSTATE_H

#include "host/views/liveview.h"
#include "host/views/valuerows.h"
#include "host/web/framelog.h"
#include "host/web/metrics.h"
#include "host/web/trend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace fxhost {

struct WebSetup {
    QString title;
    int intervalMs = 500;
    qint64 startUs = 0;  // JSON times count from here, as --json's do
    qint64 toEpochUs = 0;  // a clock reading plus this is a wall-clock time
    bool writes = false;  // the page offers writing
    bool tokenNeeded = false;
};

// The rows of the table that the trend can follow: registers and counters,
// and bit variables short enough to show as a number.
QVector<int> NumericRows(const QVector<Variable> &variables);
// Per row of the table, how many bits it packs: 0 for a word value.
QVector<int> BitsOfRows(const QVector<Variable> &variables);

class WebState {
public:
    static constexpr int kHistogramBins = 12;

    WebState(const QVector<Variable> &variables, const WebSetup &setup, const FrameLog &frames);

    // A snapshot of the exchange thread, taken in here on the web view's own
    // thread.
    void Update(const LiveSnapshot &s);

    // As one pass of --json, {"time":...,"link":"connected","variables":[...]},
    // with every variable's "ageMs" and "lastRead", and "utc", the pass's
    // wall-clock time. Before the first pass, the time is the start's.
    QByteArray ValuesJson() const;
    // --json's statistics, with the line's rate, requests per second, the
    // turnaround's p99 and histogram and the push clients.
    QByteArray StatsJson() const;
    // Everything a page starts from: rows, trend, statistics, frames.
    QByteArray PageJson() const;
    // The figures of GET /metrics, as of the last update (writes aside).
    MetricsFacts Metrics() const;

    // What one push client has been sent.
    struct Seen {
        quint64 generation = 0;
        QVector<ValueRow> rows;
        QJsonObject stats;
        qint64 frame = 0;
        bool started = false;
    };
    // The next event for a push client: the whole page first, then what
    // changed with each update, or a heartbeat when none came within
    // waitMs. Empty once the view closes.
    std::string NextEvent(Seen *seen, int waitMs);
    void Close();

    std::atomic<int> pushClients {0};

private:
    QJsonObject StatsLocked() const;
    MetricsFacts MetricsOf(const LiveSnapshot &s) const;
    QJsonObject PageLocked() const;
    qint64 EpochMs(qint64 us) const { return (us + setup_.toEpochUs) / 1000; }

    const QVector<Variable> variables_;
    const WebSetup setup_;
    const FrameLog &frames_;
    const QVector<int> numeric_;  // row indexes the trend may follow
    const QVector<int> bits_;  // per row, the bits it packs

    mutable std::mutex mutex_;
    std::condition_variable updated_;
    bool closed_ = false;
    quint64 generation_ = 0;
    qint64 nowUs_ = 0;
    QVector<ValueRow> rows_;
    // --json's objects are made when asked for, not at every refresh.
    QVector<QByteArray> values_;
    QVector<VarState> states_;
    QVector<qint64> readUs_;
    LinkState link_ = LinkState::Connected;
    QJsonObject stats_;
    MetricsFacts metrics_;
    TrendHistory trend_;
    qint64 lastRequests_ = 0;
    qint64 lastUs_ = 0;
};

}  // namespace fxhost

#endif

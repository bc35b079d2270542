// SPDX-License-Identifier: MIT
#include "host/web/webstate.h"

#include "host/views/scriptoutput.h"

#include <QJsonArray>

#include <QJsonDocument>
#include <algorithm>

#include <chrono>
#include <cmath>

namespace fxhost {
namespace {

// Bit runs up to this long show as a number in the table.
constexpr int kLongestNumberedRun = 32;

// A row's last good read goes as wall-clock milliseconds: the page ages it
// by the times of the updates, which fxhost's clock gives too.
QJsonValue ReadAt(const ValueRow &r, qint64 toEpochUs)
{
    return r.readUs >= 0 ? QJsonValue(double((r.readUs + toEpochUs) / 1000)) : QJsonValue();
}

QJsonObject RowObject(const ValueRow &r, qint64 toEpochUs)
{
    return {{QStringLiteral("name"), r.name},
            {QStringLiteral("value"), r.decimal},
            {QStringLiteral("hex"), r.hex},
            {QStringLiteral("bits"), r.bits},
            {QStringLiteral("state"), StateName(r.varState)},
            {QStringLiteral("description"), r.label},
            {QStringLiteral("readAt"), ReadAt(r, toEpochUs)}};
}

// A new read of the same values is no change of the row: its time goes on
// its own, in fewer bytes.
bool SameRow(const ValueRow &a, const ValueRow &b)
{
    return a.decimal == b.decimal && a.hex == b.hex && a.bits == b.bits && a.state == b.state;
}

double Ms(qint64 us)
{
    return double(us) / 1000;
}

std::string Event(const char *name, const QJsonObject &data)
{
    return std::string("event: ") + name
           + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact).toStdString() + "\n\n";
}

QByteArray Compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace

QVector<int> NumericRows(const QVector<Variable> &variables)
{
    QVector<int> numeric;
    int row = 0;
    for (const Variable &v : variables) {
        const int rows = RowCountOf(v);
        const bool number = v.device.shape != Shape::Bit || v.device.count <= kLongestNumberedRun;
        for (int i = 0; i < rows && number; ++i)
            numeric << row + i;
        row += rows;
    }
    return numeric;
}

QVector<int> BitsOfRows(const QVector<Variable> &variables)
{
    QVector<int> bits;
    for (const Variable &v : variables) {
        const int n = v.device.shape == Shape::Bit ? v.device.count : 0;
        for (int i = 0; i < RowCountOf(v); ++i)
            bits << n;
    }
    return bits;
}

WebState::WebState(const QVector<Variable> &variables, const WebSetup &setup,
                   const FrameLog &frames)
    : variables_(variables), setup_(setup), frames_(frames),
      numeric_(NumericRows(variables).mid(0, TrendHistory::kMaxSeries)),
      bits_(BitsOfRows(variables)), nowUs_(setup.startUs), trend_(setup.intervalMs)
{
    QStringList names;
    for (const Variable &v : variables_) {
        rows_ += RowsOf(v, QByteArray(), VarState::Pending);
        values_.append(QByteArray());
        states_.append(VarState::Pending);
    }
    for (int i : numeric_)
        names << rows_[i].name;
    trend_.SetSeries(names);
}

void WebState::Update(const LiveSnapshot &s)
{
    QVector<ValueRow> rows;
    for (int i = 0; i < variables_.size(); ++i)
        rows += RowsOf(variables_[i], s.values.value(i), s.states.value(i), s.readUs.value(i, -1));
    std::vector<double> sample;
    sample.reserve(size_t(numeric_.size()));
    for (int i : numeric_) {
        bool ok = false;
        const double v = rows[i].decimal.toDouble(&ok);
        sample.push_back(ok && rows[i].state == QLatin1String("ok") ? v : NAN);
    }
    QJsonObject stats = StatsObject(s.stats);
    const Turnarounds &t = s.stats.turnarounds;
    if (t.Count() > 0) {
        QJsonObject turn = stats.value(QStringLiteral("turnaroundMs")).toObject();
        turn.insert(QStringLiteral("p99"), Ms(t.QuantileUs(0.99)));
        stats.insert(QStringLiteral("turnaroundMs"), turn);
        QJsonArray bins;
        for (const Turnarounds::Bin &b : t.Bins(kHistogramBins))
            bins.append(QJsonObject {{QStringLiteral("fromMs"), Ms(b.fromUs)},
                                     {QStringLiteral("toMs"), Ms(b.toUs)},
                                     {QStringLiteral("count"), double(b.count)}});
        stats.insert(QStringLiteral("turnaroundHistogram"), bins);
    }
    stats.insert(QStringLiteral("baud"), frames_.Baud());
    stats.insert(QStringLiteral("link"), LinkName(s.link));
    const MetricsFacts metrics = MetricsOf(s);

    std::lock_guard<std::mutex> lock(mutex_);
    const qint64 elapsedUs = s.nowUs - lastUs_;
    const double rate = lastUs_ > 0 && elapsedUs > 0
                            ? double(s.stats.requests - lastRequests_) * 1e6 / double(elapsedUs)
                            : 0.0;
    stats.insert(QStringLiteral("requestsPerSecond"), qRound(rate * 10) / 10.0);
    lastUs_ = s.nowUs;
    lastRequests_ = s.stats.requests;
    rows_ = rows;
    values_ = s.values;
    states_ = s.states;
    readUs_ = s.readUs;
    link_ = s.link;
    stats_ = stats;
    metrics_ = metrics;
    nowUs_ = s.nowUs;
    trend_.Add(EpochMs(s.nowUs), sample);
    ++generation_;
    updated_.notify_all();
}

MetricsFacts WebState::MetricsOf(const LiveSnapshot &s) const
{
    MetricsFacts f;
    TakeStats(s.stats, &f);
    f.baud = frames_.Baud();
    f.link = s.link;
    f.variables = variables_.size();
    f.notCurrent = int(std::count(s.states.begin(), s.states.end(), VarState::NotCurrent));
    return f;
}

MetricsFacts WebState::Metrics() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return metrics_;
}

QJsonObject WebState::StatsLocked() const
{
    QJsonObject stats = stats_;
    stats.insert(QStringLiteral("pushClients"), pushClients.load());
    return stats;
}

QByteArray WebState::ValuesJson() const
{
    QVector<QByteArray> values;
    QVector<VarState> states;
    QVector<qint64> readUs;
    LinkState link = LinkState::Connected;
    qint64 nowUs = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        values = values_;
        states = states_;
        readUs = readUs_;
        link = link_;
        nowUs = nowUs_;
    }
    QJsonArray variables;
    for (int i = 0; i < variables_.size(); ++i) {
        const qint64 read = readUs.value(i, -1);
        QJsonObject o = VariableObject(variables_[i], values.value(i), states.value(i), read);
        AddReadTime(&o, read, nowUs, setup_.toEpochUs);
        variables.append(o);
    }
    return Compact({{QStringLiteral("time"), SecondsSince(setup_.startUs, nowUs)},
                    {QStringLiteral("utc"), IsoUtc(nowUs + setup_.toEpochUs)},
                    {QStringLiteral("link"), LinkName(link)},
                    {QStringLiteral("variables"), variables}});
}

QByteArray WebState::StatsJson() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Compact(StatsLocked());
}

QJsonObject WebState::PageLocked() const
{
    QJsonArray rows;
    for (const ValueRow &r : rows_)
        rows.append(RowObject(r, setup_.toEpochUs));
    QJsonArray series, seriesBits;
    for (int i : numeric_) {
        series.append(i);
        seriesBits.append(bits_.value(i));
    }
    QJsonArray frames;
    for (const LoggedFrame &f : frames_.Since(0))
        frames.append(QJsonObject {{QStringLiteral("n"), double(f.number)},
                                   {QStringLiteral("text"), f.text}});
    return {{QStringLiteral("title"), setup_.title},
            {QStringLiteral("intervalMs"), setup_.intervalMs},
            {QStringLiteral("writes"), setup_.writes},
            {QStringLiteral("tokenNeeded"), setup_.tokenNeeded},
            {QStringLiteral("t"), double(EpochMs(nowUs_))},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("series"), series},
            {QStringLiteral("seriesBits"), seriesBits},
            {QStringLiteral("trend"), trend_.Json()},
            {QStringLiteral("stats"), StatsLocked()},
            {QStringLiteral("frames"), frames}};
}

QByteArray WebState::PageJson() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Compact(PageLocked());
}

std::string WebState::NextEvent(Seen *seen, int waitMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_)
        return std::string();
    if (!seen->started) {
        seen->started = true;
        seen->generation = generation_;
        seen->rows = rows_;
        seen->stats = StatsLocked();
        const QJsonObject page = PageLocked();
        const QJsonArray frames = page.value(QStringLiteral("frames")).toArray();
        if (!frames.isEmpty())
            seen->frame = qint64(frames.last().toObject().value(QStringLiteral("n")).toDouble());
        // The page takes a longer silence for a lost fxhost.
        QJsonObject start = page;
        start.insert(QStringLiteral("heartbeatMs"), waitMs);
        return Event("page", start);
    }
    const bool fresh = updated_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
        return closed_ || generation_ != seen->generation;
    });
    if (closed_)
        return std::string();
    if (!fresh)
        return Event("heartbeat", {{QStringLiteral("t"), double(EpochMs(nowUs_))}});
    seen->generation = generation_;
    QJsonObject changedRows, reads;
    for (int i = 0; i < rows_.size(); ++i) {
        if (i >= seen->rows.size() || !SameRow(rows_[i], seen->rows[i]))
            changedRows.insert(QString::number(i), RowObject(rows_[i], setup_.toEpochUs));
        else if (rows_[i].readUs != seen->rows[i].readUs)
            reads.insert(QString::number(i), ReadAt(rows_[i], setup_.toEpochUs));
    }
    seen->rows = rows_;
    const QJsonObject stats = StatsLocked();
    QJsonObject changedStats;
    for (auto it = stats.begin(); it != stats.end(); ++it) {
        if (seen->stats.value(it.key()) != it.value())
            changedStats.insert(it.key(), it.value());
    }
    seen->stats = stats;
    const qint64 t = EpochMs(nowUs_);
    lock.unlock();
    QJsonArray frames;
    for (const LoggedFrame &f : frames_.Since(seen->frame)) {
        frames.append(QJsonObject {{QStringLiteral("n"), double(f.number)},
                                   {QStringLiteral("text"), f.text}});
        seen->frame = f.number;
    }
    QJsonObject update {{QStringLiteral("t"), double(t)}};
    if (!changedRows.isEmpty())
        update.insert(QStringLiteral("rows"), changedRows);
    if (!reads.isEmpty())
        update.insert(QStringLiteral("reads"), reads);
    if (!changedStats.isEmpty())
        update.insert(QStringLiteral("stats"), changedStats);
    if (!frames.isEmpty())
        update.insert(QStringLiteral("frames"), frames);
    return Event("update", update);
}

void WebState::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    updated_.notify_all();
}

}  // namespace fxhost

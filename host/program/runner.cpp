#include "host/program/runner.h"

#include "host/driver/completion.h"
#include "host/program/exitcodes.h"
#include "host/views/liveview.h"
#include "host/views/output.h"

#include <QJsonArray>

#include <memory>
#include <utility>

namespace fxhost {
namespace {

// Nothing to send: wait this long before asking again.
constexpr qint64 kIdleUs = 10000;
// The live output is taken while a reply needs at least this long on the line.
constexpr qint64 kSnapshotQuietUs = 500;
// A request the driver does not build shows as this many idle turns in a row
// (between two bursts of writes there is one).
constexpr int kIdleLimit = 3;

const char kClearScreen[] = "\x1b[2J";

}  // namespace

Runner::Runner(const DriverApi &api, ExchangeLoop &loop, Clock &clock,
               const volatile std::sig_atomic_t *stop, FILE *out, FILE *err)
    : api_(api), loop_(loop), clock_(clock), stop_(stop), out_(out), err_(err)
{
}

bool Runner::Advance(StepResult *r)
{
    *r = loop_.Step();
    if (r->kind == StepResult::LineFailed) {
        lineError_ = r->error;
        return false;
    }
    if (speed_)
        TellSpeed(speed_->After(*r));
    if (reading_) {
        states_.Note(*r);
        readGood_ = readGood_ || (r->code == 1 && r->item.opKind == 0);
    }
    return true;
}

WriteOutcome Runner::RunWrite(const WriteJob &job)
{
    TakeCompletions();
    const DeviceText &d = job.write.device;
    if (api_.setRegisterData(d.area, job.number, 0, ValueBytesOf(d.shape, job.write.value),
                             ValueCountOf(d.shape))
        == 0)
        return WriteOutcome::Refused;
    int idle = 0;
    for (;;) {
        const QVector<Completion> done = TakeCompletions();
        if (!done.isEmpty())
            return done.last().status == 1 ? WriteOutcome::Finished : WriteOutcome::GivenUp;
        if (*stop_)
            return WriteOutcome::Interrupted;
        StepResult r;
        if (!Advance(&r))
            return WriteOutcome::LineFailed;
        if (r.kind != StepResult::Idle) {
            idle = 0;
            continue;
        }
        if (++idle >= kIdleLimit)
            return WriteOutcome::NotSent;
        clock_.SleepUs(kIdleUs);
    }
}

// What a run that a write ended comes to: 0 while it goes on.
int Runner::StatusAfter(WriteOutcome outcome)
{
    switch (outcome) {
    case WriteOutcome::Refused:
        return kExitUsage;
    case WriteOutcome::LineFailed:
        LineFailed();
        return kExitEnvironment;
    case WriteOutcome::Interrupted:
        return kExitGivenUp;
    default:
        return kExitOk;
    }
}

// One write at a time, so that every write gets its own callback. Every
// write gets its outcome line, also those that a run cut short never tried.
int Runner::RunWrites(const QVector<WriteJob> &writes, bool *allFinished)
{
    *allFinished = true;
    int status = kExitOk;
    QStringList unconfirmed;
    for (const WriteJob &job : writes) {
        const WriteOutcome outcome = status == kExitOk ? RunWrite(job) : WriteOutcome::NotTried;
        const QString report = WriteReport(job, outcome);
        notes_ << report;
        PrintWriteReport(job, outcome, report);
        if (outcome != WriteOutcome::Finished)
            unconfirmed << QStringLiteral("%1=%2").arg(job.write.device.text).arg(job.write.value);
        if (status == kExitOk)
            status = StatusAfter(outcome);
        *allFinished = *allFinished && outcome == WriteOutcome::Finished;
    }
    if (status != kExitOk && !unconfirmed.isEmpty()) {
        std::fprintf(err_, "fxhost: writes not confirmed: %s\n",
                     qPrintable(unconfirmed.join(QStringLiteral(", "))));
        std::fflush(err_);
    }
    return status;
}

// The read list rotates, so as many turns as it has blocks read every block
// once. A turn is a finished read, or a block the driver sends nothing for:
// there may be many of those in a row.
int Runner::ReadOnce(int blocks)
{
    int turns = 0;
    while (turns < blocks && !*stop_) {
        StepResult r;
        if (!Advance(&r)) {
            LineFailed();
            return kExitEnvironment;
        }
        if (r.kind == StepResult::Idle) {
            ++turns;
            clock_.SleepUs(kIdleUs);
            continue;
        }
        if (r.finished && r.item.opKind == 0)
            ++turns;
    }
    ReportUnreadable();
    bool allRead = true;
    for (const Variable &v : std::as_const(variables_))
        allRead = allRead && states_.StateOf(v) == VarState::Ok;
    PrintReadings(states_, clock_.NowUs());
    return allRead ? kExitOk : kExitGivenUp;
}

// CSV keeps one table on stdout, so there the reports go to stderr.
void Runner::PrintWriteReport(const WriteJob &job, WriteOutcome outcome, const QString &report)
{
    if (config_.format == Format::Json)
        std::fprintf(out_, "%s\n", qPrintable(JsonLine(WriteObject(job, outcome))));
    else if (config_.format == Format::Csv)
        std::fprintf(err_, "fxhost: %s\n", qPrintable(report));
    else
        std::fprintf(out_, "%s\n", qPrintable(report));
    std::fflush(config_.format == Format::Csv ? err_ : out_);
}

// --once: one line per variable (text, JSON) or per element (CSV).
void Runner::PrintReadings(const ReadStates &states, qint64 nowUs)
{
    QStringList lines;
    if (config_.format == Format::Text)
        lines = PlainLines(Rows(states));
    if (config_.format == Format::Csv)
        lines << CsvHeader();
    for (const Variable &v : std::as_const(variables_)) {
        if (config_.format == Format::Json)
            lines << JsonLine(VariableObject(v, ReadValues(api_, v), states.StateOf(v)));
        else if (config_.format == Format::Csv)
            lines += CsvRows(SecondsAt(nowUs), v, ReadValues(api_, v), states.StateOf(v));
    }
    for (const QString &line : lines)
        std::fprintf(out_, "%s\n", qPrintable(line));
    std::fflush(out_);
}

// Once, when every block has handed out its requests: the variables with
// elements that none of them covered.
void Runner::ReportUnreadable()
{
    if (unreadableReported_ || !states_.RequestsKnown())
        return;
    unreadableReported_ = true;
    for (const Variable &v : std::as_const(variables_)) {
        const qint64 missing = states_.UnrequestedOf(v);
        if (missing == 0)
            continue;
        const QString note = UnreadableNote(v, missing);
        std::fprintf(err_, "fxhost: %s\n", qPrintable(note));
        notes_ << note;
        anyUnreadable_ = true;
    }
    std::fflush(err_);
}

// The output is drawn on the view's thread: a request never waits for it.
// The output is drawn on the view's thread, and what it shows is taken while
// a request is out and its reply cannot be in yet: the driver is not busy
// then, and neither is this thread. Only a line that sends nothing (out of
// step) has it taken between two steps, an interval late.
int Runner::RunLive()
{
    const qint64 intervalUs = qint64(config_.intervalMs) * 1000;
    qint64 shownUs = clock_.NowUs();
    drawnUs_ = config_.table ? 0 : shownUs;
    LiveView view([this](const LiveSnapshot &s) { return Draw(s); });
    std::unique_ptr<ResizeWatch> resizes;
    if (config_.table)
        resizes.reset(new ResizeWatch);
    bool due = false;
    auto show = [&] {
        view.Show(Snapshot());
        due = false;
    };
    loop_.SetWhileWaiting([&](qint64 quietUs) {
        if (due && quietUs >= kSnapshotQuietUs)
            show();
    });
    // A terminal shows the table at once; plain output starts with values.
    if (config_.table)
        show();
    int status = anyUnreadable_ ? kExitGivenUp : kExitOk;
    while (!*stop_) {
        StepResult r;
        if (!Advance(&r)) {
            LineFailed();
            status = kExitEnvironment;
            break;
        }
        if (r.kind == StepResult::Idle)
            clock_.SleepUs(kIdleUs);
        ReportUnreadable();
        const qint64 now = clock_.NowUs();
        // A new size is drawn at the next quiet moment, not an interval later.
        if (resizes && resizes->Take())
            due = true;
        if (!due && now - shownUs >= intervalUs) {
            shownUs = now;
            due = true;
        } else if (due && now - shownUs >= intervalUs) {
            show();
        }
        // Nobody reads any more (a closed pipe): nothing left to show.
        if (view.OutputClosed())
            break;
    }
    loop_.SetWhileWaiting(nullptr);
    if (status == kExitEnvironment)
        return status;
    // A variable that can never be read is not read, however long it ran;
    // nor is anything when no read was ever answered.
    return anyUnreadable_ || !readGood_ ? kExitGivenUp : kExitOk;
}

LiveSnapshot Runner::Snapshot() const
{
    LiveSnapshot s;
    s.values.reserve(variables_.size());
    s.states.reserve(variables_.size());
    for (const Variable &v : variables_) {
        s.values.append(ReadValues(api_, v));
        s.states.append(states_.StateOf(v));
    }
    s.stats = loop_.Stats();
    // A list of its own: notes_ grows on this thread while the view reads.
    s.notes = QStringList(notes_.cbegin(), notes_.cend());
    s.nowUs = clock_.NowUs();
    return s;
}

QVector<ValueRow> Runner::Rows(const ReadStates &states) const
{
    QVector<ValueRow> rows;
    for (const Variable &v : std::as_const(variables_))
        rows += RowsOf(v, ReadValues(api_, v), states.StateOf(v));
    return rows;
}

QVector<ValueRow> Runner::Rows(const LiveSnapshot &s) const
{
    QVector<ValueRow> rows;
    for (int i = 0; i < variables_.size(); ++i)
        rows += RowsOf(variables_[i], s.values[i], s.states[i]);
    return rows;
}

bool Runner::Draw(const LiveSnapshot &s)
{
    const qint64 elapsed = s.nowUs - drawnUs_;
    const double rate = drawnUs_ > 0 && elapsed > 0
                            ? double(s.stats.replies - repliesAtDraw_) * 1e6 / double(elapsed)
                            : 0.0;
    drawnUs_ = s.nowUs;
    repliesAtDraw_ = s.stats.replies;
    const QStringList statsLines {StatsLine(s.stats, rate), FaultsLine(s.stats)};
    const bool first = firstScreen_;
    firstScreen_ = false;
    if (config_.format == Format::Json) {
        QJsonArray readings;
        for (int i = 0; i < variables_.size(); ++i)
            readings.append(VariableObject(variables_.at(i), s.values[i], s.states[i]));
        const QJsonObject pass {{QStringLiteral("time"), SecondsAt(s.nowUs)},
                                {QStringLiteral("variables"), readings},
                                {QStringLiteral("stats"), StatsObject(s.stats)}};
        std::fprintf(out_, "%s\n", qPrintable(JsonLine(pass)));
    } else if (config_.format == Format::Csv) {
        if (first)
            std::fprintf(out_, "%s\n", qPrintable(CsvHeader()));
        for (int i = 0; i < variables_.size(); ++i) {
            for (const QString &row :
                 CsvRows(SecondsAt(s.nowUs), variables_.at(i), s.values[i], s.states[i]))
                std::fprintf(out_, "%s\n", qPrintable(row));
        }
    } else if (config_.table) {
        // After a resize the terminal has rewrapped the old screen: start afresh.
        const TerminalSize size = TerminalSizeOf(fileno(out_));
        if (first || size != drawnSize_)
            std::fputs(kClearScreen, out_);
        drawnSize_ = size;
        std::fputs(qPrintable(FittedTableScreen(config_.title, variables_, s, statsLines, size)),
                   out_);
    } else {
        std::fprintf(out_, "# %s\n", qPrintable(statsLines.join(QStringLiteral("  "))));
        for (const QString &line : PlainLines(Rows(s)))
            std::fprintf(out_, "%s\n", qPrintable(line));
    }
    std::fflush(out_);
    return !std::ferror(out_);
}

// On stderr as it happens; the table keeps one line for the speed, the latest.
void Runner::TellSpeed(const QString &note)
{
    if (note.isEmpty())
        return;
    std::fprintf(err_, "fxhost: %s\n", qPrintable(note));
    std::fflush(err_);
    if (speedNote_ < 0) {
        speedNote_ = notes_.size();
        notes_ << note;
    } else {
        notes_[speedNote_] = note;
    }
}

void Runner::LineFailed()
{
    std::fprintf(err_, "fxhost: %s\n", qPrintable(lineError_));
}

int Runner::Run(const QVector<Variable> &variables, const QVector<WriteJob> &writes,
                const RunConfig &config)
{
    config_ = config;
    variables_ = variables;
    if (speed_)
        TellSpeed(speed_->Start());
    startUs_ = clock_.NowUs();
    int status = RunAll(writes);
    // Output that never arrived (a full disk, a closed pipe) is no success.
    if ((std::fflush(out_) != 0 || std::ferror(out_)) && status == kExitOk) {
        std::fprintf(err_, "fxhost: the output could not be written\n");
        status = kExitEnvironment;
    }
    if (config_.stats) {
        for (const QString &line : StatsSummary(loop_.Stats()))
            std::fprintf(err_, "fxhost: %s\n", qPrintable(line));
        std::fflush(err_);
    }
    return status;
}

int Runner::RunAll(const QVector<WriteJob> &writes)
{
    const QVector<Variable> &variables = variables_;
    const RunConfig &config = config_;
    QList<ReadVarItem> items = ReadItemsOf(variables);
    const int blocks = items.isEmpty() ? 0 : api_.reCreatReadVarList(items);
    bool allWritten = true;
    const int status = RunWrites(writes, &allWritten);
    if (status != kExitOk)
        return status;
    if (variables.isEmpty())
        return allWritten ? kExitOk : kExitGivenUp;
    // What the reads during the writes covered is not counted: from here on
    // the read list turns block by block.
    states_.Reset(blocks);
    loop_.SetPassBlocks(blocks);
    reading_ = true;
    if (config.once) {
        const int read = ReadOnce(blocks);
        return read == kExitOk && !allWritten ? kExitGivenUp : read;
    }
    return RunLive();
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
#include "host/program/runner.h"

#include "host/driver/completion.h"
#include "host/exchange/current.h"
#include "host/log/log.h"
#include "host/program/exitcodes.h"
#include "host/views/output.h"

#include <QDateTime>

#include <memory>
#include <utility>

namespace fxhost {
namespace {

// The live output is taken while a reply needs at least this long on the line.
constexpr qint64 kSnapshotQuietUs = 500;
// A request the driver does not build shows as this many idle turns in a row
// (between two bursts of writes there is one).
constexpr int kIdleLimit = 3;
// News of the line is said on stderr this often at most.
constexpr qint64 kNewsIntervalUs = 60 * 1000 * 1000;

}  // namespace

Runner::Runner(const DriverApi &api, ExchangeLoop &loop, Clock &clock,
               const volatile std::sig_atomic_t *stop, FILE *out, FILE *err)
    : api_(api), loop_(loop), clock_(clock), stop_(stop), out_(out), err_(err)
{
    loop_.SetStop(stop_);
}

bool Runner::Advance(StepResult *r)
{
    *r = loop_.Step();
    if (r->kind == StepResult::LineFailed) {
        lineError_ = r->error;
        lineFailed_ = true;
        return false;
    }
    TellNews(r->news);
    if (speed_)
        TellSpeed(speed_->After(*r));
    if (reading_) {
        states_.Note(*r);
        readGood_ = readGood_ || (r->code == FX3U_RESULT_GOOD && r->item.opKind == FX3U_OP_READ);
        if (r->kind == StepResult::Exchanged && r->item.opKind == FX3U_OP_READ)
            longestReadBytes_ = qMax(longestReadBytes_, RequestedBytes(r->request));
    }
    return true;
}

WriteOutcome Runner::RunWrite(const WriteJob &job)
{
    if (!QueueWrite(api_, job))
        return WriteOutcome::Refused;
    int idle = 0;
    for (;;) {
        const QVector<Completion> done = TakeCompletions();
        if (!done.isEmpty())
            return OutcomeOfStatus(done.last().status);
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
        view_->ShowWrite(job, outcome, report);
        if (outcome != WriteOutcome::Finished)
            unconfirmed << QStringLiteral("%1=%2").arg(job.write.device.text).arg(job.write.value);
        if (status == kExitOk)
            status = StatusAfter(outcome);
        *allFinished = *allFinished && outcome == WriteOutcome::Finished;
    }
    if (status != kExitOk && !unconfirmed.isEmpty()) {
        LogLine(err_, LogLevel::Warning,
                QStringLiteral("writes not confirmed: ") + unconfirmed.join(QStringLiteral(", ")));
    }
    return status;
}

// Every block once: as many turns (IsReadTurn) as the read list has blocks.
int Runner::ReadOnce(int blocks)
{
    int turns = 0;
    while (turns < blocks && !*stop_) {
        StepResult r;
        if (!Advance(&r)) {
            LineFailed();
            return kExitEnvironment;
        }
        if (IsReadTurn(r))
            ++turns;
        if (r.kind == StepResult::Idle)
            clock_.SleepUs(kIdleUs);
    }
    ReportUnreadable();
    bool allRead = true;
    for (const Variable &v : std::as_const(variables_))
        allRead = allRead && states_.StateOf(v) == VarState::Ok;
    view_->ShowReadings(Snapshot());
    return allRead ? kExitOk : kExitGivenUp;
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
        LogLine(err_, LogLevel::Warning, note);
        notes_ << note;
        anyUnreadable_ = true;
    }
}

// The output is drawn on the view's thread: a request never waits for it.
// What it shows is taken while a request is out and its reply cannot be in
// yet: the driver is not busy then, and neither is this thread.
int Runner::RunLive()
{
    intervalUs_ = qint64(config_.intervalMs) * 1000;
    dueUs_ = clock_.NowUs();
    screenDue_ = false;
    const bool showAtOnce = view_->StartLive(dueUs_);
    bool lineUp = true;
    {
        LiveView live([this](const LiveSnapshot &s) { return view_->Draw(s); });
        live_ = &live;
        loop_.SetWhileWaiting([this](qint64 quietUs) {
            // A long wait (the loop tells each slice of it) keeps the screens
            // coming, as the steps would.
            if (quietUs >= kWaitSliceUs)
                PaceScreens(clock_.NowUs());
            ShowWhileWaiting(quietUs);
        });
        if (showAtOnce)
            ShowScreen();
        lineUp = TurnLive();
        // The last screen of a failed line says that nothing on it is
        // current any more.
        if (!lineUp)
            ShowScreen();
        loop_.SetWhileWaiting(nullptr);
        live_ = nullptr;
    }
    if (!lineUp) {
        // After the last screen, which a table would draw over it.
        LineFailed();
        return kExitEnvironment;
    }
    // A variable that can never be read is not read, however long it ran;
    // nor is anything when no read was ever answered.
    return anyUnreadable_ || !readGood_ ? kExitGivenUp : kExitOk;
}

// Steps until the program is stopped or nobody reads the output any more (a
// closed pipe); false when the line failed.
bool Runner::TurnLive()
{
    while (!*stop_) {
        StepResult r;
        if (!Advance(&r))
            return false;
        for (LiveCompanion *companion : companions_)
            companion->BetweenSteps();
        if (r.kind == StepResult::Idle)
            clock_.SleepUs(kIdleUs);
        ReportUnreadable();
        PaceScreens(clock_.NowUs());
        if (live_->OutputClosed())
            break;
    }
    return true;
}

// A screen falls due an interval after the last one did, or at once when the
// view wants one. It is shown while the next request is out; only a line
// that sends nothing (out of step) has it shown here, an interval late.
void Runner::PaceScreens(qint64 nowUs)
{
    if (view_->WantsScreen())
        screenDue_ = true;
    if (nowUs - dueUs_ < intervalUs_)
        return;
    if (screenDue_) {
        ShowScreen();
        return;
    }
    dueUs_ = nowUs;
    screenDue_ = true;
}

void Runner::ShowWhileWaiting(qint64 quietUs)
{
    if (screenDue_ && quietUs >= kSnapshotQuietUs)
        ShowScreen();
}

void Runner::ShowScreen()
{
    LiveSnapshot s = Snapshot();
    for (LiveCompanion *companion : companions_)
        companion->Snapshot(s);
    live_->Show(std::move(s));
    screenDue_ = false;
}

LiveSnapshot Runner::Snapshot()
{
    LiveSnapshot s;
    s.stats = loop_.Stats();
    s.nowUs = clock_.NowUs();
    const qint64 timeoutUs = qint64(loop_.TimeoutFor(FX3U_READ_FRAME_LENGTH,
                                                     Fx3uReadReplyLength(longestReadBytes_)))
                             * 1000;
    const LinkFacts facts = FactsOf(s.stats, s.nowUs, readsBeganUs_, timeoutUs, lineFailed_);
    s.link = LinkOf(facts);
    lastGood_.resize(variables_.size());
    s.values.reserve(variables_.size());
    s.states.reserve(variables_.size());
    s.readUs.reserve(variables_.size());
    for (int i = 0; i < variables_.size(); ++i) {
        const Variable &v = variables_[i];
        const VarState read = states_.StateOf(v);
        const qint64 readUs = states_.LastGoodUs(v);
        // While a variable is Ok the image holds its last good read; once it
        // is not, the image may hold a given-up write's value instead.
        if (read == VarState::Ok)
            lastGood_[i] = ReadValues(api_, v);
        // Bytes of its own: the cache is replaced here while a view reads.
        s.values.append(QByteArray(lastGood_[i].constData(), lastGood_[i].size()));
        // A single read shows what became of it: nothing in it grows old.
        s.states.append(config_.once ? read : ShownState(read, readUs, facts));
        s.readUs.append(readUs);
    }
    // A list of its own, and strings of its own: notes_ grows and its speed
    // line is replaced on this thread while the view reads, and a string
    // shared across the threads is freed by whichever drops it last.
    for (const QString &note : notes_)
        s.notes << QString(note.constData(), note.size());
    return s;
}

// On stderr as it happens; the table keeps one line for the speed, the latest.
void Runner::TellSpeed(const QString &note)
{
    if (note.isEmpty())
        return;
    LogLine(err_, LogLevel::Notice, note);
    if (speedNote_ < 0) {
        speedNote_ = notes_.size();
        notes_ << note;
    } else {
        notes_[speedNote_] = note;
    }
}

// The answer time rose: said at most once a minute, and always in the
// statistics.
void Runner::TellNews(const QString &news)
{
    if (news.isEmpty())
        return;
    const qint64 now = clock_.NowUs();
    if (newsToldUs_ >= 0 && now - newsToldUs_ < kNewsIntervalUs)
        return;
    newsToldUs_ = now;
    LogLine(err_, LogLevel::Notice, news);
}

void Runner::LineFailed()
{
    LogLine(err_, LogLevel::Error, lineError_);
}

int Runner::Run(const QVector<Variable> &variables, const QVector<WriteJob> &writes,
                const RunConfig &config)
{
    config_ = config;
    variables_ = variables;
    if (speed_)
        TellSpeed(speed_->Start());
    // Where the output gives a wall-clock time (a last good read in JSON).
    const qint64 toEpochUs = QDateTime::currentMSecsSinceEpoch() * 1000 - clock_.NowUs();
    view_ = MakeView(config_.format, config_.table,
                     {variables_, out_, err_, config_.title, clock_.NowUs(), toEpochUs});
    int status = RunAll(writes);
    view_.reset();
    // Output that never arrived (a full disk, a closed pipe) is no success.
    if ((std::fflush(out_) != 0 || std::ferror(out_)) && status == kExitOk) {
        LogLine(err_, LogLevel::Error, QStringLiteral("the output could not be written"));
        status = kExitEnvironment;
    }
    if (config_.stats) {
        for (const QString &line : StatsSummary(loop_.Stats()))
            LogLine(err_, LogLevel::Info, line);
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
    readsBeganUs_ = clock_.NowUs();
    if (config.once) {
        const int read = ReadOnce(blocks);
        return read == kExitOk && !allWritten ? kExitGivenUp : read;
    }
    return RunLive();
}

}  // namespace fxhost

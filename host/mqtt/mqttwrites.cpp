// SPDX-License-Identifier: MIT
#include "host/mqtt/mqttwrites.h"

#include "host/driver/completion.h"
#include "host/views/valuerows.h"

#include <QDateTime>

namespace fxhost {
namespace {

// Takes write commands from submission to a final answer across two threads. Submit and
// SubmitPlaced refuse a command, treat it as a repeat or queue it under mutex_; Serve later takes
// one job at a time, finds its place and hands it to the driver. The job then waits in out_ for
// its completion and in readingBack_ for a newer good read, until Finish stores and sends the
// answer. The idKey ties the stages together: its entry in answers_ has an empty outcome while the
// job is under way. Since out_ and readingBack_ have no lock, Serve, ReadBack and Close must not
// overlap.
qint64 WallUs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

// Empty for a finished write, which ReadBack uses to tell whether there is a reason to join its
// own text to.
QString ReasonOf(WriteOutcome outcome)
{
    return outcome == WriteOutcome::Finished ? QString() : OutcomeText(outcome);
}

}  // namespace

// api_ and variables_ are kept as references, so both must outlive this object.
MqttWrites::MqttWrites(const DriverApi &api, const QVector<Variable> &variables, int language,
                       bool enabled, Now now, Answer answer)
    : api_(api), variables_(variables), language_(language), enabled_(enabled),
      now_(std::move(now)), answer_(std::move(answer))
{
}

WriteResult MqttWrites::ResultOf(const WriteCommand &c) const
{
    WriteResult r;
    r.id = c.id;
    r.device = c.deviceText;
    r.value = c.value;
    // The time the answer is made, not the time the command came.
    r.epochUs = WallUs();
    return r;
}

// Goes past Remember, so a refused id stays unknown and the same command sent again is judged
// afresh. The counter is added to on top of refused_ and may be null.
void MqttWrites::Refuse(const WriteCommand &c, const QString &reason, std::atomic<qint64> *counter)
{
    refused_.fetch_add(1);
    if (counter)
        counter->fetch_add(1);
    WriteResult r = ResultOf(c);
    r.outcome = OutcomeName(WriteOutcome::Refused);
    r.reason = reason;
    answer_(r);
}

void MqttWrites::Preload(const QString &idKey, const WriteResult &result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An id loaded twice takes the later answer but keeps one place in the order, so trimming does
    // not meet it twice.
    if (answers_.find(idKey) == answers_.end())
        answerOrder_.push_back(idKey);
    answers_[idKey] = result;
}

int MqttWrites::Remember(const QString &key, const WriteResult &result)
{
    // Called before the lock is taken, so the callback does not hold up a thread waiting for
    // mutex_.
    if (onRemembered_)
        onRemembered_(key, result);
    std::lock_guard<std::mutex> lock(mutex_);
    int repeats = 0;
    // Taking the count and storing the answer under one lock loses no repeat: Repeat either
    // counted itself before this and is answered by Finish, or finds the stored outcome and
    // answers by itself.
    const auto waiting = repeatsWaiting_.find(key);
    if (waiting != repeatsWaiting_.end()) {
        repeats = waiting->second;
        repeatsWaiting_.erase(waiting);
    }
    // Accept has already put a queued id in the order; it is added again only if it was trimmed
    // meanwhile.
    if (answers_.find(key) == answers_.end())
        answerOrder_.push_back(key);
    answers_[key] = result;
    // With 1001 ids the front one leaves both containers, which keeps their keys the same. A
    // forgotten id counts as new.
    while (int(answerOrder_.size()) > kRemembered) {
        answers_.erase(answerOrder_.front());
        answerOrder_.pop_front();
    }
    return repeats;
}

bool MqttWrites::Repeat(const WriteCommand &c)
{
    // Copied under the lock and answered after it, so answer_ runs without mutex_ held.
    WriteResult first;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto known = answers_.find(c.idKey);
        if (known == answers_.end())
            return false;
        first = known->second;
        if (first.outcome.isEmpty())
            ++repeatsWaiting_[c.idKey];
    }
    repeated_.fetch_add(1);
    // One still under way is answered when it is over.
    if (!first.outcome.isEmpty())
        answer_(first);
    return true;
}

void MqttWrites::RefuseWritesOff(const WriteCommand &c)
{
    Refuse(c, QStringLiteral("writes from the broker are off: fxhost runs without --mqtt-writes"),
           nullptr);
}

void MqttWrites::Submit(const QByteArray &payload)
{
    received_.fetch_add(1);
    WriteCommand c;
    if (payload.size() > kMaxCommandBytes) {
        // Nothing has been parsed yet, so this answer carries nothing from the payload.
        Refuse(c,
               QStringLiteral("the command is %1 bytes; at most %2 are read")
                   .arg(payload.size())
                   .arg(kMaxCommandBytes),
               &tooLarge_);
        return;
    }
    QString error;
    // Parsed even when writes are off, so that the refusal can carry what was read of the command.
    const bool parsed = ParseCommand(payload, &c, &error);
    if (!enabled_) {
        RefuseWritesOff(c);
        return;
    }
    if (!parsed) {
        // A bad command whose id could still be read counts as refused but not as malformed.
        Refuse(c, error, c.id.isNull() ? &malformed_ : nullptr);
        return;
    }
    // The -1 leaves the variable and element for Place to find from the device text.
    Accept(c, -1, 0);
}

void MqttWrites::SubmitPlaced(const WriteCommand &c, int variable, int element,
                              const QString &refusal)
{
    received_.fetch_add(1);
    if (!enabled_)
        RefuseWritesOff(c);
    else if (!refusal.isEmpty())
        Refuse(c, refusal, nullptr);
    else
        Accept(c, variable, element);
}

void MqttWrites::Accept(const WriteCommand &c, int variable, int element)
{
    // Comes before the closed and full checks, so a known id is still answered then. The lock is
    // released between this and the queueing below, which relies on submissions coming from one
    // thread.
    if (Repeat(c))
        return;
    bool ending = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending = closed_;
        // Counts waiting jobs alone, not the one out or those being read back: with 32 waiting,
        // the next is refused.
        if (!closed_ && int(queue_.size()) < kMaxQueued) {
            Job job;
            job.command = c;
            job.write.write = c.write;
            job.variable = variable;
            job.element = element;
            queue_.push_back(job);
            // The empty result marks the id as under way, under the same lock as the push, so a
            // repeat is counted instead of queued.
            answers_[c.idKey] = WriteResult {};
            answerOrder_.push_back(c.idKey);
            return;
        }
    }
    Refuse(
        c,
        ending
            ? QStringLiteral("the run is ending")
            : QStringLiteral("%1 commands wait already; this one was not written").arg(kMaxQueued),
        &overflow_);
}

// The variable and element the command writes, with its address number.
bool MqttWrites::Place(Job *job, QString *reason) const
{
    const DeviceText &d = job->write.write.device;
    if (job->variable >= 0 && job->variable < variables_.size()) {
        // Element 3 of a variable that starts at number 100 is written at 103.
        job->write.number = variables_[job->variable].number + job->element;
        if (!RefusedByDriver(d))
            return true;
        *reason = QStringLiteral("%1: %2").arg(d.text, OutcomeText(WriteOutcome::Refused));
        return false;
    }
    const QString message = ResolveDevice(api_, d, language_, &job->write.number);
    if (!message.isEmpty()) {
        *reason = QStringLiteral("%1: %2").arg(d.text, message);
        return false;
    }
    if (RefusedByDriver(d)) {
        *reason = QStringLiteral("%1: %2").arg(d.text, OutcomeText(WriteOutcome::Refused));
        return false;
    }
    for (int i = 0; i < variables_.size(); ++i) {
        const Variable &v = variables_[i];
        // For a variable at 100 with a count of 10, number 103 gives element 3, while 110 gives 10
        // and does not match. Numbers are compared within one area, and the first variable that
        // covers the number is taken.
        const int element = job->write.number - v.number;
        if (v.device.area == d.area && element >= 0 && element < v.device.count) {
            job->variable = i;
            job->element = element;
            return true;
        }
    }
    *reason =
        QStringLiteral("%1 is not among the variables read; only those are written").arg(d.text);
    return false;
}

void MqttWrites::Start(Job job)
{
    QString reason;
    if (!Place(&job, &reason)) {
        // Refused through Finish and not Refuse, because the id is already known: its empty entry
        // must be replaced and its waiting repeats answered. Finish does not count refusals, so
        // that is done here.
        refused_.fetch_add(1);
        Finish(job, OutcomeName(WriteOutcome::Refused), reason, false, 0);
        return;
    }
    if (!QueueWrite(api_, job.write)) {
        refused_.fetch_add(1);
        Finish(job, OutcomeName(WriteOutcome::Refused), OutcomeText(WriteOutcome::Refused), false,
               0);
        return;
    }
    written_.fetch_add(1);
    out_ = std::move(job);
    hasOut_ = true;
}

void MqttWrites::Serve()
{
    // With one write out at a time, a completion needs no matching to its job. Until it comes the
    // queue stands still; once it has come, the same call goes on to the next job.
    if (hasOut_) {
        // In the live view only a write calls back: cyclic reads do not.
        const QVector<Completion> done = TakeCompletions();
        if (done.isEmpty())
            return;
        const WriteOutcome outcome = OutcomeOfStatus(done.last().status);
        out_.outcome = OutcomeName(outcome);
        // Taken from the clock that ReadBack compares with, not from wall time.
        out_.doneUs = now_();
        readingBack_.push_back(std::move(out_));
        hasOut_ = false;
    }
    Job next;
    {
        // The lock ends before Start, which may reach Finish and lock mutex_ again; a std::mutex
        // cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty())
            return;
        next = std::move(queue_.front());
        queue_.pop_front();
    }
    Start(std::move(next));
}

void MqttWrites::ReadBack(const LiveSnapshot &s)
{
    for (auto it = readingBack_.begin(); it != readingBack_.end();) {
        const int i = it->variable;
        // The read must be later than the completion: for doneUs 2000000 a read at 2000000 does
        // not count, one at 2000001 does. A good read wins even when the limit has passed as well.
        const bool read = i < s.readUs.size() && s.readUs[i] > it->doneUs
                          && s.states[i] == VarState::Ok;
        // For doneUs 2000000 the wait ends once nowUs is past 7000000, or at once when the link is
        // lost.
        const bool late = s.nowUs - it->doneUs > kReadBackLimitUs || s.link == LinkState::Lost;
        if (!read && !late) {
            ++it;
            continue;
        }
        // The job keeps the outcome as a name, so it is turned back here to get its reason text.
        const WriteOutcome outcome = it->outcome == OutcomeName(WriteOutcome::Finished)
                                         ? WriteOutcome::Finished
                                         : WriteOutcome::GivenUp;
        QString reason = ReasonOf(outcome);
        if (read) {
            const QVector<qint64> values = ElementValues(variables_[i], s.values[i]);
            Finish(*it, it->outcome, reason, true, values.value(it->element));
        } else {
            const QString none = QStringLiteral("not read back: no good read since");
            Finish(*it, it->outcome, reason.isEmpty() ? none : reason + QStringLiteral("; ") + none,
                   false, 0);
        }
        it = readingBack_.erase(it);
    }
}

void MqttWrites::Finish(Job &job, const QString &outcome, const QString &reason, bool hasReadBack,
                        qint64 readBack)
{
    WriteResult r = ResultOf(job.command);
    r.outcome = outcome;
    r.reason = reason;
    r.hasReadBack = hasReadBack;
    r.readBack = readBack;
    const int repeats = Remember(job.command.idKey, r);
    // Once for the command itself and once for each waiting repeat: two repeats make three
    // answers.
    for (int i = 0; i <= repeats; ++i)
        answer_(r);
}

void MqttWrites::Close()
{
    std::deque<Job> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the same lock that empties the queue, so Accept cannot add a job that nobody
        // would answer.
        closed_ = true;
        left.swap(queue_);
    }
    if (hasOut_)
        left.push_back(std::move(out_));
    hasOut_ = false;
    for (Job &job : left)
        Finish(job, OutcomeName(WriteOutcome::Interrupted), OutcomeText(WriteOutcome::Interrupted),
               false, 0);
    // These writes have their outcome already and keep it; only the read-back is missing.
    for (Job &job : readingBack_)
        Finish(job, job.outcome, QStringLiteral("not read back: the run ended"), false, 0);
    readingBack_.clear();
}

CommandCounts MqttWrites::Counts() const
{
    // Filled by position, so the order must match CommandCounts. Each counter is loaded on its
    // own, so the set need not be of one instant.
    return {received_.load(),  written_.load(),  repeated_.load(), refused_.load(),
            malformed_.load(), tooLarge_.load(), overflow_.load()};
}

}  // namespace fxhost

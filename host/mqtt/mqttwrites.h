// SPDX-License-Identifier: MIT
// Write commands from the broker, carried out as fxhost carries out every
// write: the client's thread judges and queues them and never waits; the
// exchange thread takes one at a time between two steps, hands it to the
// driver, takes its outcome from the callback, and answers once the
// variable has been read again after it (its read-back). Only a variable
// being read may be written, one element of it, within its range; anything
// else is refused before it reaches the driver. An id seen before is
// answered again with its first answer and never written twice.
#ifndef FXHOST_MQTTWRITES_H
#define FXHOST_MQTTWRITES_H

#include "host/driver/driverlib.h"
#include "host/exchange/writes.h"
#include "host/mqtt/commands.h"
#include "host/mqtt/encoding.h"
#include "host/views/liveview.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace fxhost {

struct CommandCounts {
    qint64 received = 0;
    qint64 written = 0;  // handed to the driver
    qint64 repeated = 0;  // ids seen before, answered again
    qint64 refused = 0;  // every refusal, the three below among them
    qint64 malformed = 0;
    qint64 tooLarge = 0;
    qint64 overflow = 0;  // past the queue's bound
};

class MqttWrites {
public:
    static constexpr int kMaxQueued = 32;
    // Answers remembered for repeats: the oldest are forgotten first.
    static constexpr int kRemembered = 1000;
    // A write not read back within this is answered without a read-back.
    static constexpr qint64 kReadBackLimitUs = 5000000;

    using Answer = std::function<void(const WriteResult &)>;
    using Now = std::function<qint64()>;  // on the exchange loop's clock

    MqttWrites(const DriverApi &api, const QVector<Variable> &variables, int language, bool enabled,
               Now now, Answer answer);

    // Before the run: an answer a run before gave, for its repeats.
    void Preload(const QString &idKey, const WriteResult &result);
    // Told every answer remembered for repeats, on the exchange thread (it
    // must not wait).
    void SetOnRemembered(std::function<void(const QString &, const WriteResult &)> f)
    {
        onRemembered_ = std::move(f);
    }

    // Client's thread: a command's payload. Refusals are answered at once.
    void Submit(const QByteArray &payload);
    // Client's thread: a command read elsewhere (a Sparkplug metric) that
    // names its variable and element already; `refusal`, when not empty,
    // says why it must not be written.
    void SubmitPlaced(const WriteCommand &c, int variable, int element, const QString &refusal);
    // Exchange thread, between two steps: the outcome of the write out, or
    // the next one to the driver. Never waits.
    void Serve();
    // Exchange thread, with each snapshot: writes whose variable has been
    // read since are answered with what was read.
    void ReadBack(const LiveSnapshot &s);
    // The run ends: whatever waits is answered.
    void Close();
    CommandCounts Counts() const;

private:
    struct Job {
        WriteCommand command;
        WriteJob write;
        int variable = -1;
        int element = 0;
        QString outcome;
        qint64 doneUs = 0;
    };
    void Refuse(const WriteCommand &c, const QString &reason, std::atomic<qint64> *counter);
    void RefuseWritesOff(const WriteCommand &c);
    // Queues a command that was judged fit, unless its id is known.
    void Accept(const WriteCommand &c, int variable, int element);
    // Known ids: true when this one is (and was answered again if it could be).
    bool Repeat(const WriteCommand &c);
    // Returns how many repeats waited for this answer.
    int Remember(const QString &key, const WriteResult &result);
    void Finish(Job &job, const QString &outcome, const QString &reason, bool hasReadBack,
                qint64 readBack);
    bool Place(Job *job, QString *reason) const;
    void Start(Job job);
    WriteResult ResultOf(const WriteCommand &c) const;

    const DriverApi &api_;
    const QVector<Variable> &variables_;
    int language_;
    bool enabled_;
    Now now_;
    Answer answer_;
    std::function<void(const QString &, const WriteResult &)> onRemembered_;

    mutable std::mutex mutex_;
    std::deque<Job> queue_;
    // The answers by id, with the order they came in; an id queued or out
    // has none yet but is known.
    std::map<QString, WriteResult> answers_;
    std::deque<QString> answerOrder_;
    // Repeats of an id still under way, answered with it.
    std::map<QString, int> repeatsWaiting_;
    bool closed_ = false;

    // Exchange thread only.
    bool hasOut_ = false;
    Job out_;
    std::deque<Job> readingBack_;

    std::atomic<qint64> received_ {0}, written_ {0}, repeated_ {0}, refused_ {0}, malformed_ {0},
        tooLarge_ {0}, overflow_ {0};
};

}  // namespace fxhost

#endif

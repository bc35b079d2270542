// SPDX-License-Identifier: MIT
// What became of the reads of each variable. The driver merges variables into
// blocks and a block into one or two requests, and a request may cover less
// than its block (M stops at M3071): so what counts is what each request
// covered, element by element.
#ifndef FXHOST_READSTATES_H
#define FXHOST_READSTATES_H

#include "host/exchange/results.h"
#include "host/input/variables.h"

#include <QHash>
#include <QVector>

namespace fxhost {

// Elements of one memory group (D_bit lives in D), in the group's units:
// bits for bit devices, words for registers, counters for 32CV.
struct Span {
    QString group;
    qint64 first = 0;
    qint64 end = 0;
    qint64 Size() const { return end > first ? end - first : 0; }
    bool operator==(const Span &o) const
    {
        return group == o.group && first == o.first && end == o.end;
    }
};

// The byte count a read request asks for, from its count digits; -1 when the
// bytes are no read request.
int RequestedBytes(const QByteArray &request);

// What a request covers: from the start of its own frame's item (the second
// frame of a split SD read starts at 256) and the bytes it asks for. A bit
// request reads whole bytes from the one that holds bit `start`.
Span SpanOfRequest(const ExchangeItem &frameItem, int bytes);
// What a block is meant to cover, by its count: more than its requests may.
Span SpanOfBlock(const ExchangeItem &block);
Span SpanOfVariable(const Variable &v);

// "M3071:2: not readable: the driver never requests 1 of its 2 bits, outside
// the memory the programming port reaches"
QString UnreadableNote(const Variable &v, qint64 unrequested);

class ReadStates {
public:
    // A new read list of `blocks` blocks: nothing read, nothing requested.
    void Reset(int blocks);
    // Every step of the exchange loop over the read list.
    void Note(const StepResult &step);

    // NotReadable once every block has handed out all its requests and some
    // element of the variable was in none of them. Else GivenUp when the last
    // read of any element was given up; Ok when every element was covered by
    // a good reply; Pending otherwise.
    VarState StateOf(const Variable &v) const;
    // When a good reply last covered every element of the variable (the
    // oldest of their last good replies, on the loop's clock); -1 while some
    // element has had none since Reset.
    qint64 LastGoodUs(const Variable &v) const;
    // Elements of the variable no request covered (in its group's units).
    qint64 UnrequestedOf(const Variable &v) const;
    // Every block has had a turn in which it handed out all its requests.
    bool RequestsKnown() const { return cleanTurns_ >= blocks_; }

private:
    enum Flag : quint8 { kRequested = 1, kAnswered = 2, kGivenUp = 4 };
    void Mark(const Span &span, quint8 set, quint8 clear);
    void MarkGood(const Span &span, qint64 atUs);
    void Turn(bool clean);
    quint8 FlagsAt(const QString &group, qint64 element) const;

    QHash<QString, QVector<quint8>> elements_;
    // The step of each element's last good reply, by group, as elements_.
    QHash<QString, QVector<qint64>> goodUs_;
    int blocks_ = 0;
    // Turns of the read list in a row that handed out all their requests: a
    // given-up exchange may have dropped the second frame of a split read.
    int cleanTurns_ = 0;
};

}  // namespace fxhost

#endif

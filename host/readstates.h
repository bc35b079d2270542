// What became of the last read of each variable: the driver reads blocks that
// merge several variables, so a variable's state is that of the blocks over it.
#ifndef FXHOST_READSTATES_H
#define FXHOST_READSTATES_H

#include "host/exchange.h"
#include "host/variables.h"

#include <QVector>

namespace fxhost {

enum class VarState { Pending, Ok, GivenUp };

// Elements of one memory group (D_bit lives in D), in the group's units:
// bits for bit devices, words for registers, counters for 32CV.
struct Span {
    QString group;
    qint64 first = 0;
    qint64 end = 0;
    bool Overlaps(const Span &o) const
    {
        return group == o.group && first < o.end && o.first < end;
    }
    bool operator==(const Span &o) const
    {
        return group == o.group && first == o.first && end == o.end;
    }
};

Span SpanOfBlock(const ExchangeItem &block);
Span SpanOfVariable(const Variable &v);

class ReadStates {
public:
    void Note(const ExchangeItem &block, bool good);
    // Given up when any block over it was given up last time, Ok when one was
    // answered, Pending before any was.
    VarState StateOf(const Variable &v) const;

private:
    struct Block {
        Span span;
        bool good;
    };
    QVector<Block> blocks_;
};

}  // namespace fxhost

#endif

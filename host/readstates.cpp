#include "host/readstates.h"

namespace fxhost {
namespace {

const char kDataRegisters[] = "D";
const char kRegisterBits[] = "D_bit";

QString GroupOf(const QString &area)
{
    return area == QLatin1String(kRegisterBits) ? QLatin1String(kDataRegisters) : area;
}

}  // namespace

Span SpanOfBlock(const ExchangeItem &block)
{
    Span s;
    s.group = GroupOf(block.area);
    s.first = block.start;
    const AreaShape *area = FindAreaShape(block.area);
    // A bit block counts bytes; a D_bit block is read as its words; a block
    // of counters carries one more than it reads.
    if (area && area->shape == Shape::Bit && s.group == block.area)
        s.end = s.first + 8LL * block.count;
    else if (area && area->shape == Shape::Dword)
        s.end = s.first + block.count - 1;
    else
        s.end = s.first + block.count;
    return s;
}

Span SpanOfVariable(const Variable &v)
{
    Span s;
    s.group = GroupOf(v.device.area);
    if (v.device.area == QLatin1String(kRegisterBits)) {
        s.first = v.number / 16;
        s.end = (qint64(v.number) + v.device.count - 1) / 16 + 1;
    } else {
        s.first = v.number;
        s.end = qint64(v.number) + v.device.count;
    }
    return s;
}

void ReadStates::Note(const ExchangeItem &block, bool good)
{
    const Span span = SpanOfBlock(block);
    for (Block &b : blocks_) {
        if (b.span == span) {
            b.good = good;
            return;
        }
    }
    blocks_.append({span, good});
}

VarState ReadStates::StateOf(const Variable &v) const
{
    const Span span = SpanOfVariable(v);
    VarState state = VarState::Pending;
    for (const Block &b : blocks_) {
        if (!b.span.Overlaps(span))
            continue;
        if (!b.good)
            return VarState::GivenUp;
        state = VarState::Ok;
    }
    return state;
}

}  // namespace fxhost

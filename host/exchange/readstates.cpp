// SPDX-License-Identifier: MIT
#include "host/exchange/readstates.h"

#include "host/line/linechars.h"

#include <algorithm>

namespace fxhost {
namespace {

const char kDataRegisters[] = "D";
const char kRegisterBits[] = "D_bit";

// Read frame: STX 'E' '0' command, 4 address digits, 2 count digits, ETX and
// the checksum.
constexpr int kReadFrameLength = 13;
constexpr int kCountDigitsAt = 8;
constexpr int kEtxAt = 10;

// Far above the largest area (R, 32768 words), so that no count can make
// the record grow without bound.
constexpr qint64 kElementLimit = qint64(1) << 20;

QString GroupOf(const QString &area)
{
    return area == QLatin1String(kRegisterBits) ? QLatin1String(kDataRegisters) : area;
}

bool CountsBitsOf(const QString &area)
{
    const AreaShape *shape = FindAreaShape(area);
    return shape && shape->shape == Shape::Bit && GroupOf(area) == area;
}

bool IsCounterArea(const QString &area)
{
    const AreaShape *shape = FindAreaShape(area);
    return shape && shape->shape == Shape::Dword;
}

}  // namespace

int RequestedBytes(const QByteArray &request)
{
    if (request.size() != kReadFrameLength || request.at(0) != kStx || request.at(1) != 'E'
        || request.at(2) != '0' || request.at(kEtxAt) != kEtx)
        return -1;
    bool ok = false;
    const int bytes = request.mid(kCountDigitsAt, 2).toInt(&ok, 16);
    return ok ? bytes : -1;
}

Span SpanOfRequest(const ExchangeItem &frameItem, int bytes)
{
    Span s;
    s.group = GroupOf(frameItem.area);
    if (CountsBitsOf(frameItem.area)) {
        s.first = frameItem.start / 8 * 8;
        s.end = s.first + 8LL * bytes;
    } else {
        s.first = frameItem.start;
        s.end = s.first + (IsCounterArea(frameItem.area) ? bytes / 4 : bytes / 2);
    }
    return s;
}

Span SpanOfBlock(const ExchangeItem &block)
{
    Span s;
    s.group = GroupOf(block.area);
    s.first = block.start;
    // A bit block counts bytes; a D_bit block is read as its words; a block
    // of counters carries one more than it reads.
    if (CountsBitsOf(block.area)) {
        s.first = block.start / 8 * 8;
        s.end = s.first + 8LL * block.count;
    } else if (IsCounterArea(block.area)) {
        s.end = s.first + block.count - 1;
    } else {
        s.end = s.first + block.count;
    }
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

QString UnreadableNote(const Variable &v, qint64 unrequested)
{
    const qint64 total = SpanOfVariable(v).Size();
    const char *units = v.device.area == QLatin1String(kRegisterBits) ? "registers"
                        : v.device.shape == Shape::Bit                ? "bits"
                        : v.device.shape == Shape::Dword              ? "counters"
                                                                      : "registers";
    // The driver leaves out only what lies past the end of the device map.
    const QString which = total == 1 ? QStringLiteral("it")
                                     : QStringLiteral("%1 of its %2 %3")
                                           .arg(unrequested)
                                           .arg(total)
                                           .arg(QLatin1String(units));
    return QStringLiteral("%1: not readable: the driver never requests %2, outside the memory "
                          "the programming port reaches")
        .arg(v.device.text, which);
}

void ReadStates::Reset(int blocks)
{
    elements_.clear();
    goodUs_.clear();
    blocks_ = qMax(0, blocks);
    cleanTurns_ = 0;
}

void ReadStates::Mark(const Span &span, quint8 set, quint8 clear)
{
    const qint64 first = qBound<qint64>(0, span.first, kElementLimit);
    const qint64 end = qBound<qint64>(0, span.end, kElementLimit);
    if (first >= end)
        return;
    QVector<quint8> &flags = elements_[span.group];
    if (flags.size() < end)
        flags.resize(int(end));
    for (qint64 i = first; i < end; ++i)
        flags[int(i)] = quint8((flags[int(i)] & ~clear) | set);
}

void ReadStates::MarkGood(const Span &span, qint64 atUs)
{
    const qint64 first = qBound<qint64>(0, span.first, kElementLimit);
    const qint64 end = qBound<qint64>(0, span.end, kElementLimit);
    if (first >= end)
        return;
    QVector<qint64> &times = goodUs_[span.group];
    // Elements past what has been read were never read.
    if (times.size() < end) {
        const int before = times.size();
        times.resize(int(end));
        std::fill(times.begin() + before, times.end(), qint64(-1));
    }
    for (qint64 i = first; i < end; ++i)
        times[int(i)] = atUs;
}

void ReadStates::Turn(bool clean)
{
    cleanTurns_ = clean ? qMin(cleanTurns_ + 1, blocks_) : 0;
}

void ReadStates::Note(const StepResult &step)
{
    // A block the driver builds no request for is passed over: a turn too.
    if (step.kind == StepResult::Idle) {
        Turn(true);
        return;
    }
    if (step.kind != StepResult::Exchanged || step.item.opKind != FX3U_OP_READ)
        return;
    const int bytes = RequestedBytes(step.request);
    const Span request = bytes >= 0 ? SpanOfRequest(step.frameItem, bytes) : Span();
    Mark(request, kRequested, 0);
    if (step.code == FX3U_RESULT_GOOD) {
        Mark(request, kAnswered, kGivenUp);
        MarkGood(request, step.atUs);
        if (step.finished)
            Turn(true);
    } else if (step.finished) {
        // Given up: nothing of the block was read this time.
        Mark(SpanOfBlock(step.item), kGivenUp, kAnswered);
        Mark(request, kGivenUp, kAnswered);
        Turn(false);
    }
}

quint8 ReadStates::FlagsAt(const QString &group, qint64 element) const
{
    const auto it = elements_.constFind(group);
    if (it == elements_.constEnd() || element < 0 || element >= it->size())
        return 0;
    return it->at(int(element));
}

qint64 ReadStates::LastGoodUs(const Variable &v) const
{
    const Span span = SpanOfVariable(v);
    const auto it = goodUs_.constFind(span.group);
    if (it == goodUs_.constEnd() || span.Size() == 0)
        return -1;
    qint64 oldest = -1;
    for (qint64 e = span.first; e < span.end; ++e) {
        const qint64 at = e >= 0 && e < it->size() ? it->at(int(e)) : -1;
        if (at < 0)
            return -1;
        oldest = oldest < 0 ? at : qMin(oldest, at);
    }
    return oldest;
}

qint64 ReadStates::UnrequestedOf(const Variable &v) const
{
    const Span span = SpanOfVariable(v);
    qint64 unrequested = 0;
    for (qint64 e = span.first; e < span.end; ++e)
        unrequested += (FlagsAt(span.group, e) & kRequested) ? 0 : 1;
    return unrequested;
}

VarState ReadStates::StateOf(const Variable &v) const
{
    const Span span = SpanOfVariable(v);
    bool unrequested = false, givenUp = false, unanswered = false;
    for (qint64 e = span.first; e < span.end; ++e) {
        const quint8 f = FlagsAt(span.group, e);
        unrequested = unrequested || !(f & kRequested);
        givenUp = givenUp || (f & kGivenUp);
        unanswered = unanswered || !(f & kAnswered);
    }
    if (unrequested && RequestsKnown())
        return VarState::NotReadable;
    if (givenUp)
        return VarState::GivenUp;
    return unanswered ? VarState::Pending : VarState::Ok;
}

}  // namespace fxhost

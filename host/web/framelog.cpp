// SPDX-License-Identifier: MIT
#include "host/web/framelog.h"

#include "host/views/trace.h"

#include <utility>

namespace fxhost {

void FrameLog::Keep(Entry entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entry.number = ++count_;
    entries_.push_back(std::move(entry));
    if (entries_.size() > size_t(kKept))
        entries_.pop_front();
}

void FrameLog::Sent(qint64 nowUs, const QByteArray &request)
{
    Keep({0, nowUs, Kind::Sent, request, 0, 0, QString()});
}

void FrameLog::Received(qint64 nowUs, qint64, const QByteArray &reply, int expected, int code)
{
    Keep({0, nowUs, Kind::Received, reply, expected, code, QString()});
}

void FrameLog::Discarded(qint64 nowUs, qint64, const QByteArray &late)
{
    Keep({0, nowUs, Kind::Discarded, late, 0, 0, QString()});
}

void FrameLog::Noted(qint64 nowUs, qint64, const QByteArray &bytes, const QString &what)
{
    Keep({0, nowUs, Kind::Noted, bytes, 0, 0, what});
}

void FrameLog::RateChanged(qint64, int baud)
{
    baud_ = baud;
}

// The same words as FrameTrace writes.
QString FrameLog::TextOf(const Entry &e) const
{
    const qint64 since = e.us - startUs_;
    switch (e.kind) {
    case Kind::Sent:
        return TraceLine(since, '>', e.bytes);
    case Kind::Received:
        return ReceivedLine(since, e.bytes, e.expected, e.code);
    case Kind::Discarded:
        return DiscardedLine(since, e.bytes);
    case Kind::Noted:
        return NotedLine(since, e.bytes, e.what);
    }
    return QString();
}

QVector<LoggedFrame> FrameLog::Since(qint64 after) const
{
    std::deque<Entry> copy;
    {
        // Only copies under the lock: the exchange thread waits for no text.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry &e : entries_) {
            if (e.number > after)
                copy.push_back(e);
        }
    }
    QVector<LoggedFrame> frames;
    frames.reserve(int(copy.size()));
    for (const Entry &e : copy)
        frames.append({e.number, TextOf(e)});
    return frames;
}

}  // namespace fxhost

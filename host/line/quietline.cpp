#include "host/line/quietline.h"

#include "host/line/frameobserver.h"

namespace fxhost {

QuietLine::QuietLine(Transport &line, Clock &clock, qint64 answerUs)
    : line_(line), clock_(clock), answerUs_(answerUs), lastByteUs_(clock.NowUs())
{
}

bool QuietLine::AwaitQuiet(qint64 maxWaitUs, QString *error)
{
    if (!unsure_)
        return true;
    const qint64 deadline = clock_.NowUs() + qMax<qint64>(maxWaitUs, 0);
    QByteArray late;
    firstByteUs_ = 0;
    bool quiet = false;
    for (;;) {
        // What came since the last read counts as well.
        if (!Receive(&late, 512, 0, error))
            break;
        const qint64 now = clock_.NowUs();
        const qint64 quietAt = lastByteUs_ + answerUs_;
        if (now >= quietAt) {
            quiet = true;
            break;
        }
        if (now >= deadline)
            break;
        if (!Receive(&late, 512, qMin(quietAt, deadline) - now, error))
            break;
    }
    if (observer_ && !late.isEmpty())
        observer_->Discarded(clock_.NowUs(), firstByteUs_, late);
    return quiet && error->isEmpty();
}

void QuietLine::DiscardInput()
{
    // A line that never stops talking is read this often at most.
    constexpr int kMostReads = 16;
    QByteArray stale;
    QString error;
    for (int i = 0; i < kMostReads; ++i) {
        const int before = stale.size();
        if (!Receive(&stale, 4096, 0, &error) || stale.size() == before)
            break;
    }
    if (observer_ && !stale.isEmpty())
        observer_->Discarded(clock_.NowUs(), firstByteUs_, stale);
}

bool QuietLine::Send(const QByteArray &bytes, QString *error)
{
    const bool sent = line_.Send(bytes, error);
    // The transport returns once the bytes are on the line.
    lastByteUs_ = clock_.NowUs();
    return sent;
}

bool QuietLine::Receive(QByteArray *into, int maxBytes, qint64 timeoutUs, QString *error)
{
    const int before = into->size();
    const bool ok = line_.Receive(into, maxBytes, timeoutUs, error);
    if (into->size() != before) {
        lastByteUs_ = clock_.NowUs();
        if (before == 0)
            firstByteUs_ = lastByteUs_;
    }
    return ok;
}

}  // namespace fxhost

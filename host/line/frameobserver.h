// SPDX-License-Identifier: MIT
// What passes on the line, frame by frame, for whoever watches it: the trace
// prints it, a capture keeps it. Called on the exchange thread, as it
// happens; an observer must not hold the line up. `nowUs` is when the call
// is made; `firstByteUs` when the first byte of what came was read (when
// nothing came, the end of the wait).
#ifndef FXHOST_FRAMEOBSERVER_H
#define FXHOST_FRAMEOBSERVER_H

#include <QByteArray>
#include <QString>
#include <vector>

namespace fxhost {

class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    // Just before the first byte is written.
    virtual void Sent(qint64 nowUs, const QByteArray &request) = 0;
    // The reply to a request as collected, with the length the driver
    // expected and DataCom's result code.
    virtual void Received(qint64 nowUs, qint64 firstByteUs, const QByteArray &reply, int expected,
                          int code) = 0;
    // What came in while the line was brought back in step, or stale before a
    // send: thrown away.
    virtual void Discarded(qint64 nowUs, qint64 firstByteUs, const QByteArray &late) = 0;
    // What came in answer to something the loop sent of its own, with what it was.
    virtual void Noted(qint64 nowUs, qint64 firstByteUs, const QByteArray &bytes,
                       const QString &what) = 0;
    // The line runs at a new rate from now on.
    virtual void RateChanged(qint64 nowUs, int baud)
    {
        Q_UNUSED(nowUs);
        Q_UNUSED(baud);
    }
    // Something the loop did or learned that is no frame: a request it did
    // not send, an answer time it raised.
    virtual void Remark(qint64 nowUs, const QString &text)
    {
        Q_UNUSED(nowUs);
        Q_UNUSED(text);
    }
};

// Several observers as one: the trace, the capture and a view's frame log
// each see every frame, in the order they were added.
class FrameObservers final : public FrameObserver {
public:
    void Add(FrameObserver *observer)
    {
        if (observer)
            observers_.push_back(observer);
    }
    bool Empty() const { return observers_.empty(); }
    // Null when nobody watches, so that the loop does no work for them.
    FrameObserver *OrNull() { return observers_.empty() ? nullptr : this; }

    void Sent(qint64 nowUs, const QByteArray &request) override
    {
        for (FrameObserver *o : observers_)
            o->Sent(nowUs, request);
    }
    void Received(qint64 nowUs, qint64 firstByteUs, const QByteArray &reply, int expected,
                  int code) override
    {
        for (FrameObserver *o : observers_)
            o->Received(nowUs, firstByteUs, reply, expected, code);
    }
    void Discarded(qint64 nowUs, qint64 firstByteUs, const QByteArray &late) override
    {
        for (FrameObserver *o : observers_)
            o->Discarded(nowUs, firstByteUs, late);
    }
    void Noted(qint64 nowUs, qint64 firstByteUs, const QByteArray &bytes,
               const QString &what) override
    {
        for (FrameObserver *o : observers_)
            o->Noted(nowUs, firstByteUs, bytes, what);
    }
    void RateChanged(qint64 nowUs, int baud) override
    {
        for (FrameObserver *o : observers_)
            o->RateChanged(nowUs, baud);
    }
    void Remark(qint64 nowUs, const QString &text) override
    {
        for (FrameObserver *o : observers_)
            o->Remark(nowUs, text);
    }

private:
    std::vector<FrameObserver *> observers_;
};

}  // namespace fxhost

#endif

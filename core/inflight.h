// SPDX-License-Identifier: MIT
// The frames of the exchange in flight: fixed slots inside the instance, so
// that queueing an exchange allocates nothing and the record handed to the
// host keeps its address until its reply is taken. Copies of a cyclic
// block's frames and frames built for one turn have slots of their own, so
// that building reuses the buffers of the frames built before.
#ifndef FX_CORE_INFLIGHT_H
#define FX_CORE_INFLIGHT_H

#include "protocol/builders.h"

namespace fx {

class InFlight {
public:
    InFlight() = default;
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;

    bool isEmpty() const { return next == queued().count; }
    int size() const { return queued().count - next; }
    FrameInfo &head() { return queued().frames[next]; }
    const FrameInfo &head() const { return queued().frames[next]; }
    FrameInfo &at(int i) { return queued().frames[next + i]; }
    const FrameInfo &at(int i) const { return queued().frames[next + i]; }
    // The area of the record the frames serve, resolved when they were made.
    Area area() const { return queued().area; }

    // Queues copies of frames kept for later passes in place of whatever
    // was queued.
    void load(const ExchangeFrames &frames)
    {
        // Copied into a temporary and moved in: Qt's copy constructors are
        // inline, its assignments are not.
        for (int i = 0; i < frames.count; ++i)
            copied.frames[i] = FrameInfo(frames.frames[i]);
        copied.count = frames.count;
        copied.area = frames.area;
        usesBuilt = false;
        next = 0;
    }
    // The slots for an exchange made for this turn alone, in place of
    // whatever was queued; the builder fills them.
    ExchangeFrames &build()
    {
        usesBuilt = true;
        next = 0;
        built.restart(Area::None);
        return built;
    }
    // Queues one more frame behind those waiting; false when no slot is free.
    bool append(const FrameInfo &frame, Area area)
    {
        if (isEmpty())
            build();
        ExchangeFrames &q = queued();
        if (q.count == ExchangeFrames::kMaxFrames)
            return false;
        q.frames[q.count++] = frame;
        q.area = area;
        return true;
    }
    // The item of the last frame queued, whether or not it was taken yet.
    const VarInfo &lastItem() const { return queued().frames[queued().count - 1].item; }
    void removeHead() { ++next; }
    void clear()
    {
        queued().count = 0;
        next = 0;
    }

private:
    ExchangeFrames &queued() { return usesBuilt ? built : copied; }
    const ExchangeFrames &queued() const { return usesBuilt ? built : copied; }

    ExchangeFrames copied;
    ExchangeFrames built;
    bool usesBuilt = false;
    int next = 0;
};

}  // namespace fx

#endif

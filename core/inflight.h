// The frames of the exchange in flight: fixed slots inside the instance, so
// that queueing an exchange allocates nothing and the record handed to the
// host keeps its address until its reply is taken.
#ifndef FX_CORE_INFLIGHT_H
#define FX_CORE_INFLIGHT_H

#include "protocol/builders.h"

#include <utility>

namespace fx {

class InFlight {
public:
    bool isEmpty() const { return next == count; }
    int size() const { return count - next; }
    FrameInfo &head() { return queued[next]; }
    const FrameInfo &head() const { return queued[next]; }
    FrameInfo &at(int i) { return queued[next + i]; }
    const FrameInfo &at(int i) const { return queued[next + i]; }
    // The area of the record the frames serve, resolved when they were made.
    Area area() const { return frameArea; }

    // Queues the frames of one exchange in place of whatever was queued:
    // copies of frames kept for later passes, or frames made for this one.
    void load(const ExchangeFrames &frames)
    {
        for (int i = 0; i < frames.count; ++i)
            queued[i] = frames.frames[i];
        loaded(frames);
    }
    void load(ExchangeFrames &&frames)
    {
        for (int i = 0; i < frames.count; ++i)
            queued[i] = std::move(frames.frames[i]);
        loaded(frames);
    }
    // Queues one more frame behind those waiting; false when no slot is free.
    bool append(const FrameInfo &frame, Area area)
    {
        if (isEmpty())
            next = count = 0;
        if (count == ExchangeFrames::kMaxFrames)
            return false;
        queued[count++] = frame;
        frameArea = area;
        return true;
    }
    void removeHead() { ++next; }
    void clear() { next = count = 0; }

private:
    void loaded(const ExchangeFrames &frames)
    {
        next = 0;
        count = frames.count;
        frameArea = frames.area;
    }

    FrameInfo queued[ExchangeFrames::kMaxFrames] {};
    int next = 0;
    int count = 0;
    Area frameArea = Area::None;
};

}  // namespace fx

#endif

#include "host/liveview.h"

namespace fxhost {

LiveView::LiveView(std::function<bool(const LiveSnapshot &)> draw) : draw_(std::move(draw))
{
    thread_ = std::thread([this] { Run(); });
}

LiveView::~LiveView()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LiveView::Show(LiveSnapshot snapshot)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = std::move(snapshot);
        hasPending_ = true;
    }
    wake_.notify_one();
}

void LiveView::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return hasPending_ || ending_; });
        if (!hasPending_)
            return;
        const LiveSnapshot snapshot = std::move(pending_);
        pending_ = LiveSnapshot();
        hasPending_ = false;
        lock.unlock();
        if (!closed_ && !draw_(snapshot))
            closed_ = true;
        lock.lock();
    }
}

}  // namespace fxhost

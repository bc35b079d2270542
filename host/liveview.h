// The live output, drawn on a thread of its own: drawing a long table takes
// longer than a turnaround should, so the exchange loop only hands over a
// copy of what to show and goes on at once.
#ifndef FXHOST_LIVEVIEW_H
#define FXHOST_LIVEVIEW_H

#include "host/exchange.h"
#include "host/readstates.h"

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace fxhost {

// What one screen shows, as of nowUs: the value bytes and the state of each
// variable, in the order of the variables, taken on the exchange thread. The
// view's thread only turns them into text; it never calls the driver.
struct LiveSnapshot {
    QVector<QByteArray> values;
    QVector<VarState> states;
    ExchangeStats stats;
    QStringList notes;
    qint64 nowUs = 0;
};

class LiveView {
public:
    // draw runs on the view's thread and returns false when nobody reads the
    // output any more.
    explicit LiveView(std::function<bool(const LiveSnapshot &)> draw);
    ~LiveView();  // draws what is still waiting, then ends the thread
    LiveView(const LiveView &) = delete;
    LiveView &operator=(const LiveView &) = delete;

    // Replaces a snapshot not drawn yet: only the latest is worth showing.
    void Show(LiveSnapshot snapshot);
    bool OutputClosed() const { return closed_; }

private:
    void Run();

    std::function<bool(const LiveSnapshot &)> draw_;
    std::mutex mutex_;
    std::condition_variable wake_;
    LiveSnapshot pending_;
    bool hasPending_ = false;
    bool ending_ = false;
    std::atomic<bool> closed_ {false};
    std::thread thread_;
};

}  // namespace fxhost

#endif

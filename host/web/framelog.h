// SPDX-License-Identifier: MIT
// The web view's frame log: the last frames that passed the line, kept as
// they came on the exchange thread (a short lock, no text made there) and
// turned into --trace's lines on the server's thread. Numbered, so that a
// page is sent only the frames it has not seen.
#ifndef FXHOST_FRAMELOG_H
#define FXHOST_FRAMELOG_H

#include "host/line/frameobserver.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <atomic>
#include <deque>
#include <mutex>

namespace fxhost {

struct LoggedFrame {
    qint64 number = 0;  // from 1, in the order they passed
    QString text;  // as --trace prints it, without the line end
};

class FrameLog final : public FrameObserver {
public:
    static constexpr int kKept = 200;

    // Times print as seconds since startUs; the line starts at `baud`.
    FrameLog(qint64 startUs, int baud) : startUs_(startUs), baud_(baud) { }

    void Sent(qint64 nowUs, const QByteArray &request) override;
    void Received(qint64 nowUs, qint64 firstByteUs, const QByteArray &reply, int expected,
                  int code) override;
    void Discarded(qint64 nowUs, qint64 firstByteUs, const QByteArray &late) override;
    void Noted(qint64 nowUs, qint64 firstByteUs, const QByteArray &bytes,
               const QString &what) override;
    void RateChanged(qint64 nowUs, int baud) override;

    // The kept frames numbered above `after`, oldest first.
    QVector<LoggedFrame> Since(qint64 after) const;
    int Baud() const { return baud_; }

private:
    enum class Kind { Sent, Received, Discarded, Noted };
    struct Entry {
        qint64 number;
        qint64 us;
        Kind kind;
        QByteArray bytes;
        int expected;
        int code;
        QString what;
    };
    void Keep(Entry entry);
    QString TextOf(const Entry &e) const;

    qint64 startUs_;
    std::atomic<int> baud_;
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    qint64 count_ = 0;
};

}  // namespace fxhost

#endif

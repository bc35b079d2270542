// SPDX-License-Identifier: MIT
// The line as the exchange loop, the speed switch and detection use it: the
// transport below, with every frame sent and not yet accounted for, and what
// arrives split into pieces and accounted as it comes.
#ifndef FXHOST_TRACKEDLINE_H
#define FXHOST_TRACKEDLINE_H

#include "host/line/clock.h"
#include "host/line/frameobserver.h"
#include "host/line/outstanding.h"
#include "host/line/transport.h"

#include <functional>
#include <utility>
#include <vector>

namespace fxhost {

// Long waits are cut into slices of this, so that a stop is seen and a view
// is drawn meanwhile.
constexpr qint64 kWaitSliceUs = 100000;

// The answers that came later than their frame was sent, since last asked.
struct LateAnswers {
    qint64 latenessUs = -1;  // the latest; -1: none came
    bool afterTimeout = false;  // one came after its time-out
};

class TrackedLine final : public Transport {
public:
    TrackedLine(Transport &line, Clock &clock);

    void SetObserver(FrameObserver *observer) { observer_ = observer; }
    // The time of one character, to sleep through a reply on its way.
    void SetCharUs(qint64 us) { charUs_ = us; }
    // A serial port at a known rate: no answer can be read before the line
    // has carried the request and one character of it.
    void SetPaced(bool paced) { paced_ = paced; }
    // Told of every piece that came, with what it accounted for.
    using PieceHook = std::function<void(const QByteArray &bytes, int kind, qint64 firstByteUs,
                                         const Accounting &a)>;
    void SetPieceHook(PieceHook hook) { pieceHook_ = std::move(hook); }
    // Called about every kWaitSliceUs of a wait; false ends the wait.
    void SetWaitHook(std::function<bool()> hook) { waitHook_ = std::move(hook); }

    // The line was opened, reopened or changed its rate: it may carry answers
    // to frames nobody here sent.
    void Restart();
    // Nothing outstanding is waited for any longer.
    void ForgetOutstanding() { outstanding_.Clear(); }
    bool InStep() const { return outstanding_.Empty(); }
    const Outstanding &Pending() const { return outstanding_; }
    void DropOlderThan(qint64 ageUs) { outstanding_.DropSentBefore(clock_.NowUs() - ageUs); }
    // When the last byte came; a long time ago when none did.
    qint64 LastHeardUs() const { return lastHeardUs_; }
    // Pieces that came too early to answer what they would have answered.
    qint64 Impossible() const { return impossible_; }
    LateAnswers TakeLate() { return std::exchange(late_, LateAnswers {}); }

    // Sends a frame whose answer is replyLength bytes long (1: an ACK), told
    // to the observer; returns its id, 0 with a message when the line failed.
    int SendFrame(const QByteArray &bytes, int replyLength, qint64 timeoutUs, const char *what,
                  QString *error);

    struct Heard {
        bool answered = false;  // a piece accounted for the frame waited for
        bool alone = false;  // and for nothing before it: it is the answer
        QByteArray bytes;  // that piece
        qint64 firstByteUs = 0;
        QByteArray failed;  // else the first piece that came and could not be it
    };
    // Reads and accounts what comes until untilUs, or until frame `id` is
    // accounted for (0: until nothing is outstanding), or the wait hook ends
    // it. False with a message when the line failed.
    bool Listen(qint64 untilUs, int id, Heard *heard, QString *error);

    // What is there now is read and accounted: stale input is never flushed,
    // so that an observer sees it.
    void DiscardInput() override;
    bool Send(const QByteArray &bytes, QString *error) override;
    bool Receive(QByteArray *into, int maxBytes, qint64 timeoutUs, QString *error) override;
    bool SetBaud(int baud, QString *error) override;
    // The rate of a device opened again since last asked (the line is then
    // unsure); 0 when there was none.
    int TakeReopened() override;

private:
    void NoteReopen();
    bool Read(int maxBytes, qint64 timeoutUs, QString *error);
    bool TakePieces(int id, Heard *heard);
    void Tell(const Accounting &a, const QByteArray &bytes, qint64 firstByteUs, bool wasEmpty);
    qint64 FirstPendingUs() const;
    void Consume(int bytes);
    bool CallHook();

    Transport &line_;
    Clock &clock_;
    FrameObserver *observer_ = nullptr;
    std::function<bool()> waitHook_;
    PieceHook pieceHook_;
    Outstanding outstanding_;
    qint64 charUs_ = 0;
    bool paced_ = false;
    QByteArray pending_;  // bytes that came and are not a whole piece yet
    std::vector<std::pair<int, qint64>> chunks_;  // pending_'s reads: bytes, when
    qint64 lastHeardUs_;
    qint64 nextHookUs_ = 0;
    qint64 impossible_ = 0;
    LateAnswers late_;
    int reopenedBaud_ = 0;
};

}  // namespace fxhost

#endif

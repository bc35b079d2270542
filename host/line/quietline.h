// Replies on this line do not name their request: a D500 reply and a D100
// reply of the same length look alike. Once a reply has failed, the
// controller may still be answering, so nothing more is sent until the line
// has been quiet for the controller's longest answer time since its last
// byte; whatever arrives meanwhile is thrown away, never taken for an answer.
#ifndef FXHOST_QUIETLINE_H
#define FXHOST_QUIETLINE_H

#include "host/line/clock.h"
#include "host/line/frameobserver.h"
#include "host/line/transport.h"

namespace fxhost {

// The line as the exchange loop and the speed switch use it: the transport
// below, with the time of its last byte either way and whether it can be
// trusted to be in step.
class QuietLine final : public Transport {
public:
    QuietLine(Transport &line, Clock &clock, qint64 answerUs);

    void SetObserver(FrameObserver *observer) { observer_ = observer; }
    qint64 AnswerUs() const { return answerUs_; }
    void SetAnswerUs(qint64 us) { answerUs_ = us; }

    // A reply failed: the controller may still be answering.
    void MarkUnsure() { unsure_ = true; }
    // A whole answer came to what was sent on a quiet line.
    void MarkInStep() { unsure_ = false; }
    bool Unsure() const { return unsure_; }

    // While unsure, reads and throws away what comes until the line has been
    // quiet for the answer time since its last byte, waiting at most maxWaitUs.
    // True when it is quiet (at once when it already was); false when it went
    // on talking, or with a message when the line failed.
    bool AwaitQuiet(qint64 maxWaitUs, QString *error);
    // When the first byte of a reply collected into an empty buffer came: for
    // a reply that holds bytes, the time of its first.
    qint64 FirstByteUs(const QByteArray &reply) const
    {
        return reply.isEmpty() ? clock_.NowUs() : firstByteUs_;
    }

    // Stale input is read and thrown away, not flushed, so that an observer
    // sees it.
    void DiscardInput() override;
    bool Send(const QByteArray &bytes, QString *error) override;
    bool Receive(QByteArray *into, int maxBytes, qint64 timeoutUs, QString *error) override;
    bool SetBaud(int baud, QString *error) override { return line_.SetBaud(baud, error); }

private:
    Transport &line_;
    Clock &clock_;
    FrameObserver *observer_ = nullptr;
    qint64 answerUs_;
    qint64 lastByteUs_;
    qint64 firstByteUs_ = 0;
    bool unsure_ = false;
};

}  // namespace fxhost

#endif

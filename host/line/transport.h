// SPDX-License-Identifier: MIT
// The byte stream to the controller, whatever carries it.
#ifndef FXHOST_TRANSPORT_H
#define FXHOST_TRANSPORT_H

#include <QByteArray>
#include <QString>

namespace fxhost {

class Transport {
public:
    virtual ~Transport() = default;
    // Throws away input that nobody asked for: a late reply to an earlier
    // request must not be taken for the answer to the next one.
    virtual void DiscardInput() = 0;
    // All of `bytes`, handed to the line. False with a message.
    virtual bool Send(const QByteArray &bytes, QString *error) = 0;
    // Waits at most timeoutUs for input and appends up to maxBytes of what is
    // there. True when nothing went wrong, also when nothing came; false
    // with a message when the line is gone.
    virtual bool Receive(QByteArray *into, int maxBytes, qint64 timeoutUs, QString *error) = 0;
    // A serial line at a known rate, whose characters take their time: no
    // answer can be read before the request and its first character have
    // crossed it. Not a pseudo-terminal, nor a gateway over TCP.
    virtual bool Paced() const { return false; }
    // The USB adapter's latency timer in ms: the longest it holds received
    // bytes before passing them on; -1 where the line has none known.
    virtual int LatencyTimerMs() const { return -1; }
    // The rate the line was opened again at, once, after its device went
    // away and came back; 0 otherwise. The loop takes such a line as unsure.
    virtual int TakeReopened() { return 0; }
    // Changes the speed of the line, keeping its character format. False with
    // a message on a line that has no speed of its own to set.
    virtual bool SetBaud(int baud, QString *error)
    {
        *error = QStringLiteral("this line cannot be set to %1 baud").arg(baud);
        return false;
    }
};

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
// A serial device server in raw TCP mode: the controller's byte stream over a
// socket. A connection that is refused or drops does not end the run: it is
// reported, tried again after a growing delay, and meanwhile the line behaves
// as one on which nothing answers.
#ifndef FXHOST_TCPLINE_H
#define FXHOST_TCPLINE_H

#include "host/line/clock.h"
#include "host/line/transport.h"
#include "net/endpoint.h"

#include <functional>
#include <memory>

namespace fxhost {

// Delays before the next attempt to connect: the first, then doubled up to the cap.
constexpr qint64 kFirstRetryUs = 100000;
constexpr qint64 kLongestRetryUs = 5000000;

// The delay after `failures` failed attempts in a row (1 or more).
qint64 RetryDelayUs(int failures);

class TcpLine final : public Transport {
public:
    // Takes one line of text: a connection refused, lost, or back again.
    using Notice = std::function<void(const QString &)>;

    // Connects at once; a failure is reported and tried again later. Null with
    // a message only when the host name does not resolve.
    static std::unique_ptr<TcpLine> Open(const fxnet::Endpoint &endpoint, Clock &clock,
                                         Notice notice, QString *error);
    ~TcpLine() override;
    TcpLine(const TcpLine &) = delete;
    TcpLine &operator=(const TcpLine &) = delete;

    void DiscardInput() override;
    // Without a connection (and none to be had yet) the bytes are lost, as on
    // a cut cable; that is never an error.
    bool Send(const QByteArray &bytes, QString *error) override;
    bool Receive(QByteArray *into, int maxBytes, qint64 timeoutUs, QString *error) override;
    bool Connected() const { return fd_ >= 0; }

private:
    TcpLine(const fxnet::Endpoint &endpoint, Clock &clock, Notice notice);
    bool TryConnect(QString *unresolved);
    void Failed(const QString &why);
    void Lost(const QString &why);
    void Closed();
    void Keep(const char *bytes, int n);
    bool SendAll(const QByteArray &bytes);

    fxnet::Endpoint endpoint_;
    QString name_;
    Clock &clock_;
    Notice notice_;
    int fd_ = -1;
    int failures_ = 0;  // failed attempts since the last connection
    qint64 retryAtUs_ = 0;
    bool everConnected_ = false;
    QByteArray tail_;  // the last bytes that came, in case the server says why it closes
};

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
// The web view's HTTP server (GNU libmicrohttpd): the page and its assets,
// the JSON of values and statistics, the push channel (Server-Sent Events)
// and writes from the page, behind the Host guard, the page-only guard of
// /api/* and the write rules. Every request is bounded in its head (size
// and time), its body and the connections it may take. Its threads only
// read what WebState made and queue writes: the exchange thread never
// waits for a client.
#ifndef FXHOST_WEBSERVER_H
#define FXHOST_WEBSERVER_H

#include "host/web/metrics.h"
#include "host/web/requestclock.h"
#include "host/web/webrules.h"
#include "host/web/webstate.h"
#include "host/web/webwrites.h"

#include "net/endpoint.h"

#include <functional>
#include <mutex>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

namespace fxhost {

struct WebServerSetup {
    fxnet::Endpoint place;  // port 0: any free one
    QStringList allowHosts;
    WritePolicy writes;
};

class WebServer {
public:
    // Connections open at once, each with a thread of its own; beyond that
    // a new one is closed as soon as it comes.
    static constexpr int kConnections = 128;
    // What one connection may hold: its request head must fit in it.
    static constexpr size_t kConnectionMemory = 32 * 1024;
    // The whole request, head and body, within this of the connection's
    // start or of the end of its last answer.
    static constexpr int kRequestMs = 5000;
    // Nothing sent or received for this long ends a connection.
    static constexpr unsigned kIdleSeconds = 10;
    // Push clients: at most these, so that a page cannot take every thread.
    static constexpr int kPushClients = 8;
    static constexpr size_t kMaxBody = 4096;
    static constexpr int kWriteWaitMs = 10000;
    static constexpr int kHeartbeatMs = 2000;

    WebServer(WebState &state, WebWrites &writes, const WebServerSetup &setup);
    ~WebServer();  // stops
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Binds and starts serving; false with a message.
    bool Start(QString *error);
    int Port() const { return port_; }
    // Connections open now.
    int OpenConnections() const;
    void Stop();
    // Adds to each scrape of /metrics what `more` fills in (the gateway's
    // figures), from the server's threads; an empty function takes it away.
    using MoreMetrics = std::function<void(MetricsFacts *)>;
    void SetMoreMetrics(MoreMetrics more);

private:
    friend struct WebServerCalls;
    struct Request;

    // Why a request is refused from its head alone; status 0: it is not.
    struct Refusal {
        int status = 0;
        QString reason;
    };
    Refusal JudgeRoute(MHD_Connection *c, const std::string &url, const std::string &method) const;
    Refusal JudgeWriteHead(MHD_Connection *c) const;
    QByteArray MetricsNow() const;
    // Each returns false where the connection is to end without an answer.
    bool Answer(MHD_Connection *c, const std::string &url, const std::string &method,
                const char *upload, size_t *uploadSize, void **context);
    bool AnswerHead(MHD_Connection *c, const std::string &url, const std::string &method);
    bool Serve(MHD_Connection *c, const std::string &url);
    bool ServeEvents(MHD_Connection *c);
    bool ServeWrite(MHD_Connection *c, const std::string &body);

    WebState &state_;
    WebWrites &writes_;
    mutable std::mutex moreMutex_;
    MoreMetrics more_;
    WebServerSetup setup_;
    QStringList accepted_;  // Host headers answered
    int port_ = 0;
    RequestClock clock_;
    MHD_Daemon *daemon_ = nullptr;
};

}  // namespace fxhost

#endif

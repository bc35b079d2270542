// The web view's HTTP server (cpp-httplib): the page and its assets, the
// JSON of values and statistics, the push channel (Server-Sent Events) and
// writes from the page, behind the Host guard and the write rules. Its
// threads only read what WebState made and queue writes: the exchange
// thread never waits for a client.
#ifndef FXHOST_WEBSERVER_H
#define FXHOST_WEBSERVER_H

#include "host/web/webrules.h"
#include "host/web/webstate.h"
#include "host/web/webwrites.h"

#include "net/endpoint.h"

#include <memory>
#include <thread>

namespace httplib {
class Server;
}

namespace fxhost {

class ConnectionQueue;

struct WebServerSetup {
    fxnet::Endpoint place;  // port 0: any free one
    QStringList allowHosts;
    WritePolicy writes;
};

class WebServer {
public:
    // Connections served at once; one more waits in the queue each up to
    // kWaiting, beyond that none is accepted until one ends.
    static constexpr int kWorkers = 16;
    static constexpr int kWaiting = 16;
    // Push clients hold a worker each: at most these, so that requests still
    // find one.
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
    // Connections open now, served or waiting.
    int OpenConnections() const;
    void Stop();

private:
    void Route();

    WebState &state_;
    WebWrites &writes_;
    WebServerSetup setup_;
    QStringList accepted_;  // Host headers answered
    int port_ = 0;
    std::unique_ptr<ConnectionQueue> queue_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

}  // namespace fxhost

#endif

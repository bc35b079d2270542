// SPDX-License-Identifier: MIT
// fxhost --http: the web view beside the live output. The exchange thread
// hands it each screen's snapshot (a copy into a one-place box) and serves
// its writes between two steps; the frames come through the frame-observer
// seam. Its own thread makes the pages' state, the server's threads serve it.
#ifndef FXHOST_WEBVIEW_H
#define FXHOST_WEBVIEW_H

#include "host/input/options.h"
#include "host/views/liveview.h"
#include "host/web/framelog.h"
#include "host/web/webserver.h"
#include "host/web/webstate.h"
#include "host/web/webwrites.h"

#include <memory>

namespace fxhost {

struct WebViewSettings {
    WebServerSetup server;
    WebSetup page;
    int baud = 9600;
    int language = 0;
};

class WebView final : public LiveCompanion {
public:
    // Serving once it returns; null with a message.
    static std::unique_ptr<WebView> Start(const WebViewSettings &settings,
                                          const QVector<Variable> &variables, const DriverApi &api,
                                          QString *error);
    ~WebView() override;  // stops serving

    FrameObserver *Frames() { return &frames_; }
    // "http://127.0.0.1:8080/"
    QString Address() const;
    // Connections open now (for the tests' figures).
    int OpenConnections() const { return server_.OpenConnections(); }

    void Snapshot(const LiveSnapshot &s) override;
    void BetweenSteps() override;
    // See WebServer::SetMoreMetrics.
    void SetMoreMetrics(WebServer::MoreMetrics more) { server_.SetMoreMetrics(std::move(more)); }

private:
    WebView(const WebViewSettings &settings, const QVector<Variable> &variables,
            const DriverApi &api);

    WebViewSettings settings_;
    FrameLog frames_;
    WebState state_;
    WebWrites writes_;
    WebServer server_;
    LiveView maker_;  // turns snapshots into the state on its own thread
};

// The web view of the options (--http and the rest), with the line's title
// and clock: says where it serves on `err`, with a warning when that is
// beyond this machine. Null with a message when it cannot start, and
// *usage when the options are at fault rather than the machine.
std::unique_ptr<WebView> StartWebView(const HostOptions &o, const QVector<Variable> &variables,
                                      const DriverApi &api, const WebSetup &page, FILE *err,
                                      QString *error, bool *usage);

}  // namespace fxhost

#endif

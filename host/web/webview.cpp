// SPDX-License-Identifier: MIT
#include "host/web/webview.h"

#include <cstdio>
#include <utility>

namespace fxhost {

WebView::WebView(const WebViewSettings &settings, const QVector<Variable> &variables,
                 const DriverApi &api)
    : settings_(settings), frames_(settings.page.startUs, settings.baud),
      state_(variables, settings.page, frames_), writes_(api, settings.language),
      server_(state_, writes_, settings.server), maker_([this](const LiveSnapshot &s) {
          state_.Update(s);
          return true;
      })
{
}

std::unique_ptr<WebView> WebView::Start(const WebViewSettings &settings,
                                        const QVector<Variable> &variables, const DriverApi &api,
                                        QString *error)
{
    std::unique_ptr<WebView> view(new WebView(settings, variables, api));
    if (!view->server_.Start(error))
        return nullptr;
    return view;
}

WebView::~WebView()
{
    server_.Stop();
}

QString WebView::Address() const
{
    fxnet::Endpoint bound = settings_.server.place;
    bound.port = server_.Port();
    return QStringLiteral("http://%1/").arg(QString::fromStdString(fxnet::EndpointText(bound)));
}

void WebView::Snapshot(const LiveSnapshot &s)
{
    maker_.Show(s);
}

void WebView::BetweenSteps()
{
    writes_.Serve();
}

std::unique_ptr<WebView> StartWebView(const HostOptions &o, const QVector<Variable> &variables,
                                      const DriverApi &api, const WebSetup &page, FILE *err,
                                      QString *error, bool *usage)
{
    *usage = true;
    WebViewSettings settings;
    settings.server.place = o.httpEndpoint;
    settings.server.allowHosts = o.httpAllowHosts;
    settings.server.writes.enabled = o.httpWrites;
    if (!o.httpTokenFile.isEmpty()) {
        settings.server.writes.token = ReadToken(o.httpTokenFile, error);
        if (settings.server.writes.token.isEmpty())
            return nullptr;
    }
    const QString host = QString::fromStdString(o.httpEndpoint.host);
    *error = CheckWebSettings(host, o.httpWrites, settings.server.writes.token);
    if (!error->isEmpty())
        return nullptr;
    settings.page = page;
    settings.page.writes = o.httpWrites;
    settings.page.tokenNeeded = !settings.server.writes.token.isEmpty();
    settings.baud = o.line.baud;
    settings.language = o.language;
    *usage = false;
    std::unique_ptr<WebView> view = WebView::Start(settings, variables, api, error);
    if (!view)
        return nullptr;
    std::fprintf(err, "fxhost: web view on %s\n", qPrintable(view->Address()));
    if (!IsLoopbackHost(host))
        std::fprintf(err, "fxhost: warning: the web view on %s is open to other machines%s\n",
                     qPrintable(host), o.httpWrites ? ", and writes with the token" : "");
    std::fflush(err);
    return view;
}

}  // namespace fxhost

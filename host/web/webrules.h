// SPDX-License-Identifier: MIT
// The web view's rules, as pure functions: which Host headers it answers
// (a page from another name must not reach it through DNS rebinding), and
// what a write from the page needs before it may reach the controller.
#ifndef FXHOST_WEBRULES_H
#define FXHOST_WEBRULES_H

#include <QString>
#include <QStringList>

#include <string>

namespace fxhost {

// 127.0.0.0/8, ::1 and localhost.
bool IsLoopbackHost(const QString &host);

// The Host header values answered, lower case: the bound address, on
// loopback also 127.0.0.1, localhost and [::1], and every allowed name, each
// with the port, and on port 80 also without it.
QStringList AcceptedHosts(const QString &boundHost, int port, const QStringList &allowHosts);
bool HostAccepted(const std::string &hostHeader, const QStringList &accepted);

// A request for the page's data from another site's page: an Origin other
// than http://HOST, or a browser saying the request crosses sites. The
// page's own reads send no Origin, and curl neither header.
bool FromAnotherPage(const std::string &host, const std::string &origin,
                     const std::string &secFetchSite);

struct WritePolicy {
    bool enabled = false;  // --http-writes
    QString token;  // empty: no token asked
};

// What of a write request the rules look at: its headers.
struct WriteAsk {
    std::string host;
    std::string origin;
    std::string secFetchSite;  // sent by browsers, empty from other clients
    std::string contentType;
    std::string authorization;
};

struct WriteVerdict {
    int httpStatus = 0;  // 0: allowed
    QString reason;
};

// Allowed only with writes on, from the page's own origin (Origin is
// http://HOST, Sec-Fetch-Site same-origin where sent), as JSON (a form
// from another site cannot send that without asking first), and with the
// token where one is set.
WriteVerdict JudgeWrite(const WritePolicy &policy, const WriteAsk &ask);

// The web view's settings as the run starts: off loopback, writes need a
// token. Empty when they may start, else why not.
QString CheckWebSettings(const QString &boundHost, bool writes, const QString &token);

// The token from its file: the first line, trimmed; empty with a message
// when the file cannot be read, holds none, or holds a byte beyond visible
// ASCII (0x21-0x7E).
QString ReadToken(const QString &path, QString *error);

}  // namespace fxhost

#endif

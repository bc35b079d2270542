// SPDX-License-Identifier: MIT
#include "host/web/webrules.h"

#include <QFile>

#include <arpa/inet.h>
#include <cstring>

namespace fxhost {
namespace {

QString Bracketed(const QString &host)
{
    return (host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host).toLower();
}

// A browser leaves the default port out of Host, so on 80 the bare name is
// what the page's own requests carry.
void AddWithPort(QStringList *accepted, const QString &host, int port)
{
    *accepted << QStringLiteral("%1:%2").arg(Bracketed(host)).arg(port);
    if (port == 80)
        *accepted << Bracketed(host);
}

// Compares in time that does not depend on where the first difference is.
bool SameSecret(const QByteArray &a, const QByteArray &b)
{
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    const int n = qMin(a.size(), b.size());
    for (int i = 0; i < n; ++i)
        differ |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return differ == 0;
}

}  // namespace

bool IsLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toLatin1();
    unsigned char v4[4];
    if (inet_pton(AF_INET, text.constData(), v4) == 1)
        return v4[0] == 127;
    unsigned char v6[16];
    if (inet_pton(AF_INET6, text.constData(), v6) != 1)
        return false;
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char kMapped4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(v6, kLoopback6, 16) == 0
           || (std::memcmp(v6, kMapped4, 12) == 0 && v6[12] == 127);
}

QStringList AcceptedHosts(const QString &boundHost, int port, const QStringList &allowHosts)
{
    QStringList accepted;
    // The bound address first: it is the one the start line prints.
    AddWithPort(&accepted, boundHost, port);
    if (IsLoopbackHost(boundHost)) {
        AddWithPort(&accepted, QStringLiteral("127.0.0.1"), port);
        AddWithPort(&accepted, QStringLiteral("localhost"), port);
        AddWithPort(&accepted, QStringLiteral("::1"), port);
    }
    for (const QString &name : allowHosts)
        AddWithPort(&accepted, name, port);
    accepted.removeDuplicates();
    return accepted;
}

bool HostAccepted(const std::string &hostHeader, const QStringList &accepted)
{
    return accepted.contains(QString::fromStdString(hostHeader).toLower());
}

bool FromAnotherPage(const std::string &host, const std::string &origin,
                     const std::string &secFetchSite)
{
    return (!origin.empty() && origin != "http://" + host) || secFetchSite == "cross-site"
           || secFetchSite == "same-site";
}

WriteVerdict JudgeWrite(const WritePolicy &policy, const WriteAsk &ask)
{
    if (!policy.enabled)
        return {403, QStringLiteral("writes from the web page are off (fxhost --http-writes)")};
    if (ask.origin.empty() || ask.origin != "http://" + ask.host
        || (!ask.secFetchSite.empty() && ask.secFetchSite != "same-origin"))
        return {403, QStringLiteral("a write must come from the page itself")};
    const QString type = QString::fromStdString(ask.contentType).section(QLatin1Char(';'), 0, 0);
    if (type.trimmed().compare(QLatin1String("application/json"), Qt::CaseInsensitive) != 0)
        return {415, QStringLiteral("a write is JSON: {\"device\":\"D100\",\"value\":1234}")};
    if (!policy.token.isEmpty()) {
        // The scheme's name is case-insensitive in HTTP; the token is not.
        const QByteArray auth = QByteArray::fromStdString(ask.authorization);
        const QByteArray bearer = "bearer ";
        if (auth.size() <= bearer.size() || auth.left(bearer.size()).toLower() != bearer)
            return {401, QStringLiteral("a write needs the token")};
        const QByteArray given = auth.mid(bearer.size());
        if (!SameSecret(given, policy.token.toUtf8()))
            return {401, QStringLiteral("a write needs the token")};
    }
    return {};
}

QString CheckWebSettings(const QString &boundHost, bool writes, const QString &token)
{
    if (writes && token.isEmpty() && !IsLoopbackHost(boundHost))
        return QStringLiteral("--http-writes on %1, beyond this machine, needs --http-token FILE")
            .arg(boundHost);
    return QString();
}

QString ReadToken(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("--http-token %1: %2").arg(path, file.errorString());
        return QString();
    }
    // Bytes, not text: a NUL or a broken UTF-8 sequence must not vanish
    // on the way to a string and leave a shorter token than the file's.
    const QByteArray line = file.readLine(4096).trimmed();
    if (line.isEmpty()) {
        *error = QStringLiteral("--http-token %1: holds no token").arg(path);
        return QString();
    }
    // The page sends the token in a header, where only visible ASCII goes
    // through as typed: any other byte is a token no write could match.
    for (const char byte : line) {
        if (byte < 0x21 || byte > 0x7E) {
            *error = QStringLiteral("--http-token %1: the token holds a byte (0x%2) outside "
                                    "visible ASCII (0x21-0x7E), which the page cannot send")
                         .arg(path)
                         .arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0'));
            return QString();
        }
    }
    return QString::fromLatin1(line);
}

}  // namespace fxhost

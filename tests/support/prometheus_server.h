// SPDX-License-Identifier: MIT
// Debian's Prometheus, started by a test on 127.0.0.1 at a free port with a
// configuration of its own that scrapes one target every second, and asked
// through its HTTP API. Stopped by its PID when the test ends.
#ifndef FX_TESTS_PROMETHEUS_SERVER_H
#define FX_TESTS_PROMETHEUS_SERVER_H

#include "support/loopback.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fxtest {

// The body of GET http://127.0.0.1:port/target, or empty (one connection,
// closed by the server, within two seconds).
inline std::string LocalGet(int port, const std::string &target)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv {2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:"
                                    + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char chunk[4096];
        ssize_t n;
        while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0)
            got.append(chunk, size_t(n));
    }
    close(fd);
    const size_t body = got.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : got.substr(body + 4);
}

class PrometheusServer {
public:
    // Scrapes http://127.0.0.1:targetPort/metrics.
    explicit PrometheusServer(int targetPort)
    {
        port_ = FreeLoopbackPort();
        QFile config(dir_.filePath(QStringLiteral("prometheus.yml")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(QStringLiteral("global:\n"
                                    "  scrape_interval: 1s\n"
                                    "  scrape_timeout: 1s\n"
                                    "scrape_configs:\n"
                                    "  - job_name: fxhost\n"
                                    "    static_configs:\n"
                                    "      - targets: ['127.0.0.1:%1']\n")
                         .arg(targetPort)
                         .toUtf8());
        config.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(
            QStringLiteral("prometheus"),
            {QStringLiteral("--config.file=") + config.fileName(),
             QStringLiteral("--storage.tsdb.path=") + dir_.filePath(QStringLiteral("db")),
             QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port_)});
        process_.waitForStarted(10000);
    }
    ~PrometheusServer()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished();
    }
    bool Running() const { return process_.state() == QProcess::Running; }
    QString Log() { return QString::fromUtf8(process_.readAll()); }

    // The value of an instant query's first sample, once Prometheus has one
    // (within limitMs); empty when it never did.
    QString Query(const QString &query, int limitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const QByteArray encoded = QUrl::toPercentEncoding(query);
            const std::string body = LocalGet(port_,
                                              "/api/v1/query?query=" + encoded.toStdString());
            const QJsonObject answer =
                QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
            const QJsonArray result = answer.value(QStringLiteral("data"))
                                          .toObject()
                                          .value(QStringLiteral("result"))
                                          .toArray();
            if (!result.isEmpty())
                return result.at(0)
                    .toObject()
                    .value(QStringLiteral("value"))
                    .toArray()
                    .at(1)
                    .toString();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return QString();
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

}  // namespace fxtest

#endif

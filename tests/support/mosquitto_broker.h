// SPDX-License-Identifier: MIT
// A mosquitto broker of the test's own on 127.0.0.1 at a free port, with a
// generated configuration in a temporary directory, stopped by its process
// id; and mosquitto_sub as a subscriber that collects what it is sent.
// Never the system's broker on 1883.
#ifndef FX_TESTS_MOSQUITTO_BROKER_H
#define FX_TESTS_MOSQUITTO_BROKER_H

#include "support/loopback.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fxtest {

inline bool WaitFor(const std::function<bool()> &done, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

inline bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

class MosquittoBroker {
public:
    // Anonymous, or only `user` with `password` (a file made by
    // mosquitto_passwd); `more` are further lines of the configuration
    // (TLS files, say).
    explicit MosquittoBroker(const QString &user = QString(), const QString &password = QString(),
                             const QStringList &more = QStringList())
    {
        port = FreeLoopbackPort();
        // Started as root, mosquitto would become the user "mosquitto", who
        // may not read the files in the test's private directories.
        const passwd *self = getpwuid(getuid());
        QStringList conf {QStringLiteral("listener %1 127.0.0.1").arg(port),
                          QStringLiteral("persistence false"),
                          QStringLiteral("user %1").arg(QString::fromLocal8Bit(self->pw_name))};
        if (user.isEmpty()) {
            conf << QStringLiteral("allow_anonymous true");
        } else {
            const QString file = dir_.filePath(QStringLiteral("passwd"));
            if (QProcess::execute(
                    QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-b"), QStringLiteral("-c"), file, user, password})
                != 0)
                return;
            conf << QStringLiteral("allow_anonymous false")
                 << QStringLiteral("password_file %1").arg(file);
        }
        QFile f(dir_.filePath(QStringLiteral("mosquitto.conf")));
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write((conf + more).join(QLatin1Char('\n')).toUtf8() + '\n');
        f.close();
        conf_ = f.fileName();
        Start();
    }
    ~MosquittoBroker()
    {
        Pause(false);
        Stop();
    }
    // Again on the same port, after Stop.
    void Start()
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf_});
        ready = process_.waitForStarted(5000) && WaitFor([&] { return Accepts(port); }, 5000);
    }
    void Stop()
    {
        const qint64 pid = process_.processId();
        if (pid > 0 && process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(pid), SIGTERM);
            if (!process_.waitForFinished(5000)) {
                ::kill(pid_t(pid), SIGKILL);
                process_.waitForFinished(5000);
            }
        }
    }
    // SIGKILL: gone without a word, its sockets reset by the kernel.
    void Kill()
    {
        const qint64 pid = process_.processId();
        if (pid > 0 && process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(pid), SIGKILL);
            process_.waitForFinished(5000);
        }
    }
    // SIGSTOP and SIGCONT: a broker that stalls with its connections open.
    void Pause(bool paused)
    {
        const qint64 pid = process_.processId();
        if (pid > 0)
            ::kill(pid_t(pid), paused ? SIGSTOP : SIGCONT);
    }
    QString Url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port); }
    // What mosquitto_pub and mosquitto_sub are given besides the place.
    QStringList Login() const { return login_; }
    void SetLogin(const QString &user, const QString &password)
    {
        login_ += QStringList {QStringLiteral("-u"), user, QStringLiteral("-P"), password};
    }
    void SetCaFile(const QString &ca) { login_ += QStringList {QStringLiteral("--cafile"), ca}; }
    // mosquitto_pub of one message; true when it was handed over.
    bool Publish(const QString &topic, const QByteArray &payload) const
    {
        QFile f(dir_.filePath(QStringLiteral("payload")));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(payload);
        f.close();
        return QProcess::execute(QStringLiteral("mosquitto_pub"),
                                 QStringList {"-h", "127.0.0.1", "-p", QString::number(port), "-q",
                                              "1", "-t", topic, "-f", f.fileName()}
                                     + login_)
               == 0;
    }
    // Every line of `lines` a message of its own, as fast as one client sends.
    bool PublishLines(const QString &topic, const QByteArray &lines) const
    {
        QProcess p;
        p.start(QStringLiteral("mosquitto_pub"),
                QStringList {"-h", "127.0.0.1", "-p", QString::number(port), "-q", "0", "-t", topic,
                             "-l"}
                    + login_);
        if (!p.waitForStarted(5000))
            return false;
        p.write(lines);
        p.closeWriteChannel();
        return p.waitForFinished(20000) && p.exitCode() == 0;
    }

    int port = 0;
    bool ready = false;

private:
    QTemporaryDir dir_;
    QString conf_;
    QProcess process_;
    QStringList login_;
};

// One message as mosquitto_sub printed it.
struct Received {
    bool retained = false;
    QString topic;
    QByteArray payload;
    QJsonObject Json() const { return QJsonDocument::fromJson(payload).object(); }
};

// mosquitto_sub on `filter`, a message a line: "RETAINED TOPIC PAYLOAD";
// with `hex`, the payload in hexadecimal (binary ones, as Sparkplug's), given
// back as its bytes.
class Subscriber {
public:
    Subscriber(const MosquittoBroker &broker, const QString &filter, bool hex = false) : hex_(hex)
    {
        process_.start(QStringLiteral("mosquitto_sub"),
                       QStringList {"-h", "127.0.0.1", "-p", QString::number(broker.port), "-q",
                                    "1", "-t", filter, "-F", hex ? "%r %t %x" : "%r %t %p"}
                           + broker.Login());
        process_.waitForStarted(5000);
    }
    ~Subscriber()
    {
        const qint64 pid = process_.processId();
        if (pid > 0 && process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(pid), SIGTERM);
            process_.waitForFinished(5000);
        }
    }
    // Everything received so far.
    const QVector<Received> &All()
    {
        Take();
        return got_;
    }
    QVector<Received> On(const QString &topic)
    {
        QVector<Received> out;
        for (const Received &r : All()) {
            if (r.topic == topic)
                out << r;
        }
        return out;
    }
    // Until a message on `topic` that `match` takes, within limitMs.
    bool WaitFor(const QString &topic, const std::function<bool(const Received &)> &match,
                 int limitMs = 10000)
    {
        return fxtest::WaitFor(
            [&] {
                for (const Received &r : On(topic)) {
                    if (match(r))
                        return true;
                }
                return false;
            },
            limitMs);
    }

private:
    void Take()
    {
        process_.waitForReadyRead(10);
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().chopped(1);
            const int a = line.indexOf(' '), b = line.indexOf(' ', a + 1);
            if (a < 0 || b < 0)
                continue;
            const QByteArray payload = line.mid(b + 1);
            got_.append({line.left(a) == "1", QString::fromUtf8(line.mid(a + 1, b - a - 1)),
                         hex_ ? QByteArray::fromHex(payload) : payload});
        }
    }
    bool hex_ = false;
    QProcess process_;
    QVector<Received> got_;
};

}  // namespace fxtest

#endif

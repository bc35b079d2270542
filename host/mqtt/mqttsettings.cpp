// SPDX-License-Identifier: MIT
#include "host/mqtt/mqttsettings.h"

#include <QFile>
#include <QSysInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace fxhost {
namespace {

// Turns the MQTT options into one MqttSettings, or into a message for the command line.
// MqttSettingsOf leads: it takes the broker URL, topic levels, user and password, TLS files, plain
// numbers and deadbands in turn and stops at the first that fails. It fills a local copy, so the
// caller's settings change only on success. The error pointer must not be null, as each check
// writes through it.
constexpr int kMqttPort = 1883;
constexpr int kMqttsPort = 8883;

// Topic levels may not hold the wildcards, a separator or a NUL.
bool ValidLevel(const QString &text)
{
    return !text.isEmpty() && !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('+'))
           && !text.contains(QLatin1Char('#')) && !text.contains(QChar(0));
}

}  // namespace

bool ParseBrokerUrl(const QString &url, BrokerPlace *place, QString *error)
{
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme();
    if (!u.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))
        || u.host().isEmpty()) {
        *error =
            QStringLiteral("--mqtt %1: give mqtt://HOST[:PORT] or mqtts://HOST[:PORT]").arg(url);
        return false;
    }
    if (!u.path().isEmpty() && u.path() != QLatin1String("/")) {
        *error = QStringLiteral("--mqtt %1: a broker URL has no path; the topics come from "
                                "--mqtt-prefix and --mqtt-id")
                     .arg(url);
        return false;
    }
    if (!u.userInfo().isEmpty()) {
        *error = QStringLiteral("--mqtt %1: give the user with --mqtt-user and the password "
                                "with --mqtt-password-file")
                     .arg(url.section(QLatin1Char('@'), -1));
        return false;
    }
    place->tls = scheme == QLatin1String("mqtts");
    place->host = u.host();
    place->port = u.port(place->tls ? kMqttsPort : kMqttPort);
    if (place->port <= 0) {
        *error = QStringLiteral("--mqtt %1: the port must be from 1 to 65535").arg(url);
        return false;
    }
    return true;
}

bool ReadPasswordFile(const QString &path, QString *password, QString *error)
{
    struct stat st { };
    if (stat(QFile::encodeName(path).constData(), &st) != 0) {
        *error = QStringLiteral("--mqtt-password-file %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Only the read bit for others counts: mode 0644 is refused, 0640 passes.
    if (st.st_mode & S_IROTH) {
        *error = QStringLiteral("--mqtt-password-file %1 may be read by every user of this "
                                "machine: make it private (chmod o-r %1)")
                     .arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("--mqtt-password-file %1: %2").arg(path, file.errorString());
        return false;
    }
    // At most 4096 bytes of the first line are read. Line ends go, so a file with CRLF works, but
    // spaces stay part of the password. A blank first line counts as no password, whatever follows
    // it.
    const QByteArray first = file.readLine(4096);
    *password = QString::fromUtf8(first).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    if (password->isEmpty()) {
        *error = QStringLiteral("--mqtt-password-file %1 holds no password").arg(path);
        return false;
    }
    return true;
}

bool ParseDeadbands(const QStringList &texts, const QVector<Variable> &variables,
                    QVector<double> *deadbands, QString *error)
{
    // A variable that no text mentions keeps 0.
    deadbands->fill(0.0, variables.size());
    for (const QString &text : texts) {
        // Split at the last '=', so a name may itself hold one. "D100=2" gives the name D100 and
        // 2; "5" has no '=', so eq is -1, the name is empty and mid(0) is the whole text.
        const int eq = text.lastIndexOf(QLatin1Char('='));
        const QString name = eq < 0 ? QString() : text.left(eq);
        bool ok = false;
        const double x = text.mid(eq + 1).toDouble(&ok);
        if (!ok || x < 0) {
            *error = QStringLiteral("--mqtt-deadband %1: give a number of 0 or more, or NAME=X")
                         .arg(text);
            return false;
        }
        // A text without a name applies to whatever there is, even an empty list, so it is never
        // reported as unknown.
        bool named = name.isEmpty();
        // Goes through the whole list, so variables sharing a name all get the value. Order
        // matters: "D100=2" followed by "5" leaves D100 at 5.
        for (int i = 0; i < variables.size(); ++i) {
            if (name.isEmpty() || variables[i].device.text == name) {
                (*deadbands)[i] = x;
                named = true;
            }
        }
        if (!named) {
            *error =
                QStringLiteral("--mqtt-deadband %1: %2 is not among the variables").arg(text, name);
            return false;
        }
    }
    return true;
}

bool MqttSettingsOf(const HostOptions &o, const QVector<Variable> &variables,
                    MqttSettings *settings, QString *error)
{
    MqttSettings s;
    if (!ParseBrokerUrl(o.mqtt, &s.broker, error))
        return false;
    // The host name goes through the same check below, so an empty one is refused too.
    s.id = o.mqttId.isEmpty() ? QSysInfo::machineHostName() : o.mqttId;
    s.prefix = o.mqttPrefix;
    if (!ValidLevel(s.id) || !ValidLevel(s.prefix)) {
        *error = QStringLiteral("--mqtt-id and --mqtt-prefix are one topic level each: no '/', "
                                "'+' or '#'");
        return false;
    }
    s.user = o.mqttUser;
    if (!o.mqttPasswordFile.isEmpty()) {
        if (s.user.isEmpty()) {
            *error = QStringLiteral("--mqtt-password-file needs --mqtt-user");
            return false;
        }
        if (!ReadPasswordFile(o.mqttPasswordFile, &s.password, error))
            return false;
    }
    s.ca = o.mqttCa;
    s.cert = o.mqttCert;
    s.key = o.mqttKey;
    if (s.cert.isEmpty() != s.key.isEmpty()) {
        *error = QStringLiteral("--mqtt-cert and --mqtt-key go together");
        return false;
    }
    // The key needs no test of its own, since it is now known to be given exactly when the
    // certificate is.
    if (!s.broker.tls && (!s.ca.isEmpty() || !s.cert.isEmpty())) {
        *error = QStringLiteral("--mqtt-ca, --mqtt-cert and --mqtt-key need an mqtts:// broker");
        return false;
    }
    // Checked here so that a wrong path is reported by name before the TLS set-up.
    for (const QString &file : {s.ca, s.cert, s.key}) {
        if (!file.isEmpty() && !QFile::exists(file)) {
            *error = QStringLiteral("%1: no such file").arg(file);
            return false;
        }
    }
    s.keepAliveS = o.mqttKeepAliveS;
    s.qos = o.mqttQos;
    // Widened before multiplying: an hour is 3600000000 microseconds, more than a 32-bit int
    // holds.
    s.heartbeatUs = qint64(o.mqttHeartbeatS) * 1000000;
    s.writes = o.mqttWrites;
    // A switchBaud of 0 means no switch, and the line's own rate counts.
    s.baud = o.switchBaud != 0 ? o.switchBaud : o.line.baud;
    if (!ParseDeadbands(o.mqttDeadbands, variables, &s.deadbands, error))
        return false;
    *settings = s;
    return true;
}

}  // namespace fxhost

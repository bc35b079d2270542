// SPDX-License-Identifier: MIT
// What the gateway is told: the broker's URL taken apart, the password read
// from its file, the deadband of each variable, all judged before anything
// connects so that a mistake ends the run with its message.
#ifndef FXHOST_MQTTSETTINGS_H
#define FXHOST_MQTTSETTINGS_H

#include "host/input/options.h"
#include "host/input/variables.h"

#include <QString>
#include <QVector>

namespace fxhost {

struct BrokerPlace {
    QString host;
    int port = 0;
    bool tls = false;
};

struct MqttSettings {
    BrokerPlace broker;
    QString id;  // in the topics, and the client id
    QString prefix;
    QString user;
    QString password;  // empty: none
    QString ca;
    QString cert;
    QString key;
    int keepAliveS = 30;
    int qos = 1;
    qint64 heartbeatUs = 60000000;
    QVector<double> deadbands;  // one per variable
    bool writes = false;
    int baud = 9600;
};

// mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883); false with why.
bool ParseBrokerUrl(const QString &url, BrokerPlace *place, QString *error);

// The first line of the file. A file that others may read is refused: the
// password would be anyone's on the machine.
bool ReadPasswordFile(const QString &path, QString *password, QString *error);

// "X" for every variable or "NAME=X" for the one named as on the command
// line or in the tag file; later ones win. False with why.
bool ParseDeadbands(const QStringList &texts, const QVector<Variable> &variables,
                    QVector<double> *deadbands, QString *error);

// All of it from the options; the id defaults to the host name.
bool MqttSettingsOf(const HostOptions &o, const QVector<Variable> &variables,
                    MqttSettings *settings, QString *error);

}  // namespace fxhost

#endif

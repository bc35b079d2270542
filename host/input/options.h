// SPDX-License-Identifier: MIT
// fxhost's command line.
#ifndef FXHOST_OPTIONS_H
#define FXHOST_OPTIONS_H

#include "fx3u_driver.h"
#include "host/input/tags.h"
#include "host/line/linesettings.h"
#include "net/endpoint.h"

#include <QStringList>

namespace fxhost {

struct HostOptions {
    QString port;  // empty: start the simulator on a pseudo-terminal
    QString tcp;  // HOST:PORT of a serial device server instead of a port
    fxnet::Endpoint tcpEndpoint;  // as parsed from `tcp`
    LineSettings line;
    int switchBaud = 0;  // 0: the line stays at `line.baud`
    int fallbackAfter = 3;  // give-ups in a row at the switched rate before 9600 again
    int replyTimeoutMs = 0;  // 0: derived from the line and answerMs
    int answerMs = kDefaultAnswerMs;  // the controller's longest answer time
    int retryLimit = 2;
    int blockSize = 32;
    QString tagFile;
    QVector<Tag> configTags;  // the [variables] of --config FILE
    QStringList variables;  // device texts
    QStringList writes;  // DEVICE=VALUE
    bool once = false;
    bool detect = false;  // find the controller first
    bool trace = false;
    QString traceFile;  // empty: the trace goes to stderr
    QString captureFile;  // empty: no capture
    bool plain = false;  // plain lines even on a terminal
    bool json = false;  // one JSON object a line
    bool csv = false;
    bool stats = false;  // a summary of the run on stderr at the end
    bool hostTurnaround = false;  // its median, p99 and max on stderr at the end
    int intervalMs = 500;  // refresh of the live output
    int language = FX3U_LANGUAGE_ENGLISH;  // the driver's language code
    QString driverPath;  // empty: beside the program
    QString simPath;  // empty: beside the program
    QStringList simArgs;
    QString http;  // [ADDR:]PORT of the web view; empty: none
    fxnet::Endpoint httpEndpoint;  // as parsed from `http`, 127.0.0.1 unless named
    bool httpWrites = false;  // the page may write
    QString httpTokenFile;  // the bearer token that writes need
    QStringList httpAllowHosts;  // Host names answered besides the bound address
    // The MQTT gateway: mqtt://HOST[:PORT] or mqtts://; empty: none. The
    // URL and the files are judged where the gateway starts.
    QString mqtt;
    QString mqttId;  // empty: the host name
    QString mqttPrefix = QStringLiteral("fx");
    QString mqttUser;
    QString mqttPasswordFile;
    QString mqttCa;
    QString mqttCert;
    QString mqttKey;
    int mqttKeepAliveS = 30;
    int mqttQos = 1;
    int mqttHeartbeatS = 60;  // the longest a value goes unpublished
    QStringList mqttDeadbands;  // X for every variable, or NAME=X
    bool mqttWrites = false;  // commands on P/ID/write are carried out
    QString mqttQueue;  // directory of what waits for the broker; empty: memory only
    int mqttQueueMb = 64;
    QString sparkplug;  // GROUP/EDGE[/DEVICE]: Sparkplug B instead of the plain topics
};

enum class ParseOutcome { Run, Help, Version, Error };

// Parses the arguments (program name first). Help and Version put their
// text in `text`; Error its message.
ParseOutcome ParseOptions(const QStringList &arguments, HostOptions *options, QString *text);

// What is allowed but likely a mistake, a line each.
QStringList OptionWarnings(const HostOptions &options);

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
#include "host/input/options.h"

#include "cli/helptext.h"
#include "host/input/configoptions.h"
#include "host/line/speedcodes.h"

#include "fx3u_version.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>

namespace fxhost {
namespace {

struct Language {
    const char *name;
    int code;
};

const Language kLanguages[] = {{"en", FX3U_LANGUAGE_ENGLISH}, {"zh", FX3U_LANGUAGE_CHINESE}};

struct IntOption {
    const char *name;
    int low;
    int high;
    int *(*target)(HostOptions &);
};

const IntOption kIntOptions[] = {
    {"data-bits", 7, 8, [](HostOptions &o) { return &o.line.dataBits; }},
    {"stop-bits", 1, 2, [](HostOptions &o) { return &o.line.stopBits; }},
    {"timeout", 1, 60000, [](HostOptions &o) { return &o.replyTimeoutMs; }},
    {"answer-ms", 1, 60000, [](HostOptions &o) { return &o.answerMs; }},
    {"retries", 0, 100, [](HostOptions &o) { return &o.retryLimit; }},
    {"block", 1, 127, [](HostOptions &o) { return &o.blockSize; }},
    {"interval", 10, 60000, [](HostOptions &o) { return &o.intervalMs; }},
    {"fallback-after", 1, 1000, [](HostOptions &o) { return &o.fallbackAfter; }},
    {"mqtt-keepalive", 5, 3600, [](HostOptions &o) { return &o.mqttKeepAliveS; }},
    {"mqtt-qos", 0, 2, [](HostOptions &o) { return &o.mqttQos; }},
    {"mqtt-heartbeat", 1, 86400, [](HostOptions &o) { return &o.mqttHeartbeatS; }},
    {"mqtt-queue-mb", 1, 100000, [](HostOptions &o) { return &o.mqttQueueMb; }},
};

// The options that may be given more than once, each value kept.
const char *const kRepeatedOptions[] = {"write", "sim-arg", "http-allow-host", "mqtt-deadband"};

QList<QCommandLineOption> MqttOptions()
{
    return {
        {"mqtt-id", "Gateway and client id in the topics (host name).", "id"},
        {"mqtt-prefix", "First level of the topics (fx).", "prefix"},
        {"mqtt-user", "User name at the broker.", "name"},
        {"mqtt-password-file", "The broker password, in a file not world-readable.", "file"},
        {"mqtt-ca", "CA certificate(s) the broker's is checked against.", "file"},
        {"mqtt-cert", "Client certificate for the broker.", "file"},
        {"mqtt-key", "Key of the client certificate.", "file"},
        {"mqtt-keepalive", "Keep-alive with the broker (30).", "s", "30"},
        {"mqtt-qos", "QoS of what is published, 0 to 2 (1).", "n", "1"},
        {"mqtt-heartbeat", "Longest a value goes unpublished (60).", "s", "60"},
        {"mqtt-deadband", "Change that is published: X, or NAME=X per variable.", "x"},
        {"mqtt-writes", "Carry out write commands from the broker."},
        {"mqtt-queue", "Keep what waits for the broker in this directory.", "dir"},
        {"mqtt-queue-mb", "Bound of --mqtt-queue; the oldest go first (64).", "mb", "64"},
        {"sparkplug", "Sparkplug B edge node GROUP/EDGE[/DEVICE] (device PLC).", "ids"},
    };
}

QList<QCommandLineOption> OptionList()
{
    QList<QCommandLineOption> options {
        {{"p", "port"}, "Serial device; without it fxsim runs on a pty.", "device"},
        {"tcp", "Serial device server (raw TCP) instead of a port.", "host:port"},
        {"detect", "Find the controller: its rate, model, mode, scan."},
        {{"b", "baud"}, "Baud rate (9600).", "rate", "9600"},
        {"switch-baud", "Switch up from 9600: 19200, 38400, 57600 or 115200.", "rate"},
        {"fallback-after", "Give-ups in a row before 9600 and a new switch (3).", "n", "3"},
        {"data-bits", "Data bits, 7 or 8 (7).", "n", "7"},
        {"parity", "even, odd or none (even).", "parity", "even"},
        {"stop-bits", "Stop bits, 1 or 2 (1).", "n", "1"},
        {{"t", "timeout"}, "Reply time-out (default: answer time + characters).", "ms"},
        {"answer-ms", "The controller's longest answer time (200).", "ms", "200"},
        {{"r", "retries"}, "Failed replies before a request is given up (2).", "n", "2"},
        {"block", "Largest element count of one request (32).", "n", "32"},
        {{"f", "tags"}, "Read the variables from a tag file, one per line.", "file"},
        {{"c", "config"}, "Options and variables from a file (see fxhost(1)).", "file"},
        {{"w", "write"}, "Write first, e.g. D100=1234 M5=1 (repeatable).", "dev=value"},
        {"once", "Read every variable once, print and exit."},
        {"trace", "Every frame on stderr, or into --trace=FILE."},
        {"capture", "Every frame into a pcapng file, for Wireshark.", "file"},
        {"plain", "Plain lines even on a terminal."},
        {"json", "JSON lines: per variable (--once) or per refresh."},
        {"csv", "CSV, one row per element, with a header."},
        {"stats", "At the end, the exchange statistics on stderr."},
        {"interval", "Refresh of the live output (500).", "ms", "500"},
        {"lang", "Language of the driver's messages: en or zh (en).", "lang", "en"},
        {"driver", "The driver (default: beside fxhost, or installed).", "path"},
        {"sim", "Simulator program (default: fxsim beside fxhost).", "path"},
        {"sim-arg", "An argument for fxsim, e.g. --sim-arg=--live.", "arg"},
        {"http", "Web view while live, on [addr:]port (127.0.0.1).", "port"},
        {"http-writes", "Let the web page write."},
        {"http-token", "Bearer token of web writes, in a file.", "file"},
        {"http-allow-host", "A Host name the web view answers to.", "name"},
        {"mqtt", "MQTT gateway, mqtt[s]://host[:port]; man fxhost.", "url"},
    };
    // The gateway's own options would double the help: the manual page
    // describes them.
    for (const QCommandLineOption &o : MqttOptions()) {
        QCommandLineOption hidden = o;
        hidden.setFlags(QCommandLineOption::HiddenFromHelp);
        options << hidden;
    }
    // A measuring aid of the line benchmark; the manual page describes it.
    QCommandLineOption hostTurnaround(
        QStringLiteral("host-turnaround"),
        QStringLiteral("On exit, the host's own share of each exchange."));
    hostTurnaround.setFlags(QCommandLineOption::HiddenFromHelp);
    options << hostTurnaround;
    QCommandLineOption traceFile(QStringLiteral("trace-file"), QString(), QStringLiteral("file"));
    traceFile.setFlags(QCommandLineOption::HiddenFromHelp);
    options << traceFile;
    return options;
}

void AddOptions(QCommandLineParser &p)
{
    p.setApplicationDescription(QStringLiteral(
        "Stand-in runtime for the FX3U/FX3G driver: watches and writes controller memory.\n"
        "VARIABLE: area, address, optional count: D100 M0:16 X0:8 D_bit10.3 32CV200:2\n"
        "Bits: bit variables first address left, registers and counters msb left."));
    p.addOptions(OptionList());
    p.addPositionalArgument(QStringLiteral("variable"), QStringLiteral("Variables to read."),
                            QStringLiteral("[variable...]"));
    // Not addHelpOption: its --help-all lists Qt's own options, of no use here.
    p.addOption({{"h", "help"}, "Displays this help."});
    p.addVersionOption();
}

// What a configuration file may set: every long option but --config.
QVector<OptionForm> ConfigForms()
{
    QVector<OptionForm> forms;
    for (const QCommandLineOption &option : OptionList()) {
        OptionForm form;
        form.name = option.names().constLast();
        form.takesValue = !option.valueName().isEmpty();
        for (const char *name : kRepeatedOptions)
            form.repeats = form.repeats || form.name == QLatin1String(name);
        if (form.name != QLatin1String("config"))
            forms << form;
    }
    return forms;
}

bool ReadInt(const QCommandLineParser &p, const IntOption &o, int *out, QString *error)
{
    const QString name = QLatin1String(o.name);
    if (p.value(name).isEmpty())
        return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < o.low || v > o.high) {
        *error =
            QStringLiteral("--%1 must be a number from %2 to %3").arg(name).arg(o.low).arg(o.high);
        return false;
    }
    *out = v;
    return true;
}

bool ReadNumbers(const QCommandLineParser &p, HostOptions *o, QString *error)
{
    for (const IntOption &opt : kIntOptions) {
        if (!ReadInt(p, opt, opt.target(*o), error))
            return false;
    }
    bool ok = false;
    o->line.baud = p.value(QStringLiteral("baud")).toInt(&ok);
    if (!ok || !fxserial::BaudSupported(o->line.baud)) {
        *error = QStringLiteral("--baud %1 is not a rate the serial port can be set to")
                     .arg(p.value(QStringLiteral("baud")));
        return false;
    }
    return true;
}

bool ReadChoices(const QCommandLineParser &p, HostOptions *o, QString *error)
{
    o->line.parity = ParityFromName(p.value(QStringLiteral("parity")));
    if (!o->line.parity) {
        *error = QStringLiteral("--parity must be even, odd or none");
        return false;
    }
    const QString lang = p.value(QStringLiteral("lang"));
    for (const Language &l : kLanguages) {
        if (lang == QLatin1String(l.name)) {
            o->language = l.code;
            return true;
        }
    }
    *error = QStringLiteral("--lang must be en or zh");
    return false;
}

// "--trace=FILE": a flag that may take a value, which QCommandLineParser has
// no form for; it becomes the hidden --trace-file FILE.
QStringList WithTraceFile(const QStringList &arguments)
{
    const QString prefix = QStringLiteral("--trace=");
    QStringList out;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--")) {
            out += arguments.mid(i);
            break;
        }
        if (a.startsWith(prefix))
            out << QStringLiteral("--trace-file") << a.mid(prefix.size());
        else
            out << a;
    }
    return out;
}

bool ReadSwitchBaud(const QCommandLineParser &p, HostOptions *o, QString *error)
{
    const QString text = p.value(QStringLiteral("switch-baud"));
    if (text.isEmpty())
        return true;
    o->switchBaud = text.toInt();
    if (SpeedCodeOf(o->switchBaud) == 0) {
        *error = QStringLiteral("--switch-baud %1: the port switches to 19200, 38400, 57600 or "
                                "115200 only")
                     .arg(text);
        return false;
    }
    if (o->line.baud != kStartBaud) {
        *error = QStringLiteral("--switch-baud starts from the port's 9600 baud: leave --baud out");
        return false;
    }
    return true;
}

bool ReadLinePlace(const QCommandLineParser &p, HostOptions *o, QString *error)
{
    o->port = p.value(QStringLiteral("port"));
    o->tcp = p.value(QStringLiteral("tcp"));
    if (!ReadSwitchBaud(p, o, error))
        return false;
    if (o->tcp.isEmpty())
        return true;
    if (o->switchBaud != 0) {
        *error = QStringLiteral("--switch-baud needs a serial port: a raw TCP gateway keeps its "
                                "own line speed");
        return false;
    }
    if (!o->port.isEmpty()) {
        *error = QStringLiteral("--port and --tcp name two lines: give one");
        return false;
    }
    std::string why;
    if (!fxnet::ParseEndpoint(o->tcp.toStdString(), false, &o->tcpEndpoint, &why)) {
        *error = QStringLiteral("--tcp %1").arg(QString::fromStdString(why));
        return false;
    }
    return true;
}

// --http PORT or ADDR:PORT; the other web options only with it.
bool ReadHttp(const QCommandLineParser &p, HostOptions *o, QString *error)
{
    o->http = p.value(QStringLiteral("http"));
    o->httpWrites = p.isSet(QStringLiteral("http-writes"));
    o->httpTokenFile = p.value(QStringLiteral("http-token"));
    o->httpAllowHosts = p.values(QStringLiteral("http-allow-host"));
    if (o->http.isEmpty()) {
        if (o->httpWrites || !o->httpTokenFile.isEmpty() || !o->httpAllowHosts.isEmpty()) {
            *error = QStringLiteral(
                "--http-writes, --http-token and --http-allow-host need --http");
            return false;
        }
        return true;
    }
    if (o->once) {
        *error = QStringLiteral("--http shows the live view: leave --once out");
        return false;
    }
    const bool portOnly = !o->http.contains(QLatin1Char(':'));
    const QString text = portOnly ? QStringLiteral("127.0.0.1:") + o->http : o->http;
    std::string why;
    if (!fxnet::ParseEndpoint(text.toStdString(), true, &o->httpEndpoint, &why)) {
        *error = QStringLiteral("--http %1").arg(QString::fromStdString(why));
        return false;
    }
    return true;
}

const char *const kMqttDependents[] = {
    "mqtt-id",       "mqtt-prefix", "mqtt-user",      "mqtt-password-file", "mqtt-ca",
    "mqtt-cert",     "mqtt-key",    "mqtt-keepalive", "mqtt-qos",           "mqtt-heartbeat",
    "mqtt-deadband", "mqtt-writes", "mqtt-queue",     "mqtt-queue-mb",      "sparkplug"};

// --mqtt URL; the other gateway options only with it.
bool ReadMqtt(const QCommandLineParser &p, HostOptions *o, QString *error)
{
    o->mqtt = p.value(QStringLiteral("mqtt"));
    if (o->mqtt.isEmpty()) {
        for (const char *name : kMqttDependents) {
            if (p.isSet(QLatin1String(name))) {
                *error = QStringLiteral("--%1 needs --mqtt").arg(QLatin1String(name));
                return false;
            }
        }
        return true;
    }
    if (o->once) {
        *error = QStringLiteral("--mqtt publishes while live: leave --once out");
        return false;
    }
    o->mqttId = p.value(QStringLiteral("mqtt-id"));
    if (p.isSet(QStringLiteral("mqtt-prefix")))
        o->mqttPrefix = p.value(QStringLiteral("mqtt-prefix"));
    o->mqttUser = p.value(QStringLiteral("mqtt-user"));
    o->mqttPasswordFile = p.value(QStringLiteral("mqtt-password-file"));
    o->mqttCa = p.value(QStringLiteral("mqtt-ca"));
    o->mqttCert = p.value(QStringLiteral("mqtt-cert"));
    o->mqttKey = p.value(QStringLiteral("mqtt-key"));
    o->mqttDeadbands = p.values(QStringLiteral("mqtt-deadband"));
    o->mqttWrites = p.isSet(QStringLiteral("mqtt-writes"));
    // The driver's callback reports every write to one queue: two writers
    // taking from it would take each other's outcomes.
    if (o->mqttWrites && o->httpWrites) {
        *error = QStringLiteral("--mqtt-writes and --http-writes: choose one side that writes");
        return false;
    }
    o->mqttQueue = p.value(QStringLiteral("mqtt-queue"));
    o->sparkplug = p.value(QStringLiteral("sparkplug"));
    return true;
}

// Everything but the variables of a configuration file, from `p`.
bool ReadOptions(const QCommandLineParser &p, HostOptions *options, QString *text)
{
    HostOptions o;
    if (!ReadNumbers(p, &o, text) || !ReadChoices(p, &o, text) || !ReadLinePlace(p, &o, text))
        return false;
    o.tagFile = p.value(QStringLiteral("tags"));
    o.variables = p.positionalArguments();
    o.writes = p.values(QStringLiteral("write"));
    o.once = p.isSet(QStringLiteral("once"));
    o.traceFile = p.value(QStringLiteral("trace-file"));
    if (p.isSet(QStringLiteral("trace-file")) && o.traceFile.isEmpty()) {
        *text = QStringLiteral("--trace=FILE needs the name of a file");
        return false;
    }
    o.trace = p.isSet(QStringLiteral("trace")) || !o.traceFile.isEmpty();
    o.captureFile = p.value(QStringLiteral("capture"));
    if (p.isSet(QStringLiteral("capture")) && o.captureFile.isEmpty()) {
        *text = QStringLiteral("--capture needs the name of a file");
        return false;
    }
    o.plain = p.isSet(QStringLiteral("plain"));
    o.json = p.isSet(QStringLiteral("json"));
    o.csv = p.isSet(QStringLiteral("csv"));
    o.stats = p.isSet(QStringLiteral("stats"));
    if (o.json && o.csv) {
        *text = QStringLiteral("--json and --csv: choose one");
        return false;
    }
    o.hostTurnaround = p.isSet(QStringLiteral("host-turnaround"));
    o.driverPath = p.value(QStringLiteral("driver"));
    o.simPath = p.value(QStringLiteral("sim"));
    o.simArgs = p.values(QStringLiteral("sim-arg"));
    o.detect = p.isSet(QStringLiteral("detect"));
    if (!ReadHttp(p, &o, text) || !ReadMqtt(p, &o, text))
        return false;
    *options = o;
    return true;
}

// The file of --config, as arguments that the command line's own follow and
// so override; an option set on the command line leaves the file's out.
bool ReadConfig(const QCommandLineParser &given, ConfigFile *config, ConfigArguments *arguments,
                QString *text)
{
    const QStringList paths = given.values(QStringLiteral("config"));
    if (paths.size() > 1) {
        *text = QStringLiteral("--config names one file, not %1").arg(paths.size());
        return false;
    }
    if (!ReadConfigFile(paths.constFirst(), config, text))
        return false;
    const QVector<OptionForm> forms = ConfigForms();
    QStringList overridden;
    for (const OptionForm &form : forms) {
        if (given.isSet(form.name))
            overridden << form.name;
    }
    return ArgumentsOfConfig(*config, forms, overridden, arguments, text);
}

// A message about an option (they begin with its name) that the file set is
// told at the file's line.
QString Located(const QString &message, const ConfigFile &config, const ConfigArguments &from)
{
    static const QRegularExpression kLeadingOption(QStringLiteral("^--([a-z0-9-]+)"));
    const QString name = kLeadingOption.match(message).captured(1);
    const QString argument = QStringLiteral("--") + name;
    const bool fromFile = std::any_of(
        from.arguments.cbegin(), from.arguments.cend(), [&](const QString &a) {
            return a == argument || a.startsWith(argument + QLatin1Char('='));
        });
    if (name.isEmpty() || !fromFile)
        return message;
    return QStringLiteral("%1:%2: %3").arg(config.name).arg(from.lines.value(name)).arg(message);
}

}  // namespace

ParseOutcome ParseOptions(const QStringList &arguments, HostOptions *options, QString *text)
{
    const QStringList given = WithTraceFile(arguments);
    QCommandLineParser p;
    AddOptions(p);
    if (!p.parse(given)) {
        *text = p.errorText();
        return ParseOutcome::Error;
    }
    if (p.isSet(QStringLiteral("help"))) {
        *text = fxcli::HelpText(p, QStringLiteral("fxhost"));
        return ParseOutcome::Help;
    }
    if (p.isSet(QStringLiteral("version"))) {
        *text = QStringLiteral("fxhost " FX3U_VERSION_STRING);
        return ParseOutcome::Version;
    }
    ConfigFile config;
    ConfigArguments fromFile;
    QCommandLineParser all;
    AddOptions(all);
    if (p.isSet(QStringLiteral("config"))) {
        if (!ReadConfig(p, &config, &fromFile, text))
            return ParseOutcome::Error;
        if (!all.parse(given.mid(0, 1) + fromFile.arguments + given.mid(1))) {
            *text = all.errorText();
            return ParseOutcome::Error;
        }
    } else {
        all.parse(given);
    }
    HostOptions o;
    if (!ReadOptions(all, &o, text)) {
        *text = Located(*text, config, fromFile);
        return ParseOutcome::Error;
    }
    // Variables named on the command line are the ones to read.
    if (o.variables.isEmpty())
        o.configTags = config.variables;
    if (o.variables.isEmpty() && o.configTags.isEmpty() && o.tagFile.isEmpty() && o.writes.isEmpty()
        && !o.detect) {
        *text = QStringLiteral("nothing to do: give variables, --tags, --write or --detect");
        return ParseOutcome::Error;
    }
    *options = o;
    return ParseOutcome::Run;
}

QStringList OptionWarnings(const HostOptions &options)
{
    QStringList warnings;
    if (options.replyTimeoutMs > 0 && options.replyTimeoutMs < options.answerMs)
        warnings << QStringLiteral(
                        "--timeout %1 is shorter than the controller's answer time (%2 "
                        "ms): a reply that comes later is not taken, and time-outs then follow "
                        "the answer time")
                        .arg(options.replyTimeoutMs)
                        .arg(options.answerMs);
    return warnings;
}

}  // namespace fxhost

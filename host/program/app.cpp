// SPDX-License-Identifier: MIT
#include "host/program/app.h"

#include "host/capture/framecapture.h"
#include "host/detect/detect.h"
#include "host/driver/completion.h"
#include "host/driver/driverlib.h"
#include "host/exchange/speedswitch.h"
#include "host/input/options.h"
#include "host/input/tags.h"
#include "host/line/serialport.h"
#include "host/line/tcpline.h"
#include "host/log/log.h"
#include "host/mqtt/gateway.h"
#include "host/program/exitcodes.h"
#include "host/program/runner.h"
#include "host/program/servicenotify.h"
#include "host/program/servicestatus.h"
#include "host/program/simprocess.h"
#include "host/views/output.h"
#include "host/views/scriptoutput.h"
#include "host/views/trace.h"
#include "host/web/webview.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fxhost {
namespace {

constexpr int kSimStartTimeoutMs = 10000;
// Passed back to us as the callback's first argument.
constexpr int kHostTag = 1;

struct Failure {
    int status;
    QString message;
};

bool CollectDevices(const HostOptions &o, QVector<Tag> *tags, Failure *f)
{
    *tags = o.configTags;
    if (!o.tagFile.isEmpty() && !ReadTagFile(o.tagFile, tags, &f->message)) {
        f->status = kExitUsage;
        return false;
    }
    // A tag file of comments only is a mistake, not a run with nothing to do.
    if (!o.tagFile.isEmpty() && tags->isEmpty()) {
        *f = {kExitUsage, QStringLiteral("%1: holds no variables").arg(o.tagFile)};
        return false;
    }
    for (const QString &text : o.variables) {
        Tag tag;
        if (!ParseDeviceText(text, &tag.device, &f->message)) {
            f->status = kExitUsage;
            return false;
        }
        tags->append(tag);
    }
    return true;
}

// Every address goes past the driver's own check; its message is the answer.
bool ResolveVariables(const DriverApi &api, const QVector<Tag> &tags, int language,
                      QVector<Variable> *variables, Failure *f)
{
    for (const Tag &tag : tags) {
        Variable v;
        v.device = tag.device;
        v.label = tag.label;
        const QString message = ResolveDevice(api, tag.device, language, &v.number);
        if (!message.isEmpty()) {
            const QString where = tag.origin.isEmpty() ? QString()
                                                       : tag.origin + QStringLiteral(": ");
            *f = {kExitUsage, QStringLiteral("%1%2: %3").arg(where, tag.device.text, message)};
            // The driver's text names the area's range only: when the first
            // address is in it, the count is what runs past its end.
            Variable first = v;
            first.device.count = 1;
            if (tag.device.count > 1
                && ResolveDevice(api, first.device, language, &first.number).isEmpty())
                f->message += QStringLiteral("\n%1%2: %3 elements from %4%5 run past "
                                             "the end of the area")
                                  .arg(where, tag.device.text)
                                  .arg(tag.device.count)
                                  .arg(tag.device.area, tag.device.address);
            return false;
        }
        variables->append(v);
    }
    return true;
}

// Every write is checked before any is sent: a batch with a write the
// driver would refuse sends nothing, so that "usage" means nothing happened.
bool RefuseNoneOf(const QVector<WriteJob> &jobs, Failure *f)
{
    QStringList refused;
    for (const WriteJob &job : jobs) {
        if (RefusedByDriver(job.write.device))
            refused << WriteReport(job, WriteOutcome::Refused);
    }
    if (refused.isEmpty())
        return true;
    refused << QStringLiteral("no write was sent");
    *f = {kExitUsage, refused.join(QStringLiteral("\nfxhost: "))};
    return false;
}

bool ResolveWrites(const DriverApi &api, const QStringList &texts, int language,
                   QVector<WriteJob> *jobs, Failure *f)
{
    for (const QString &text : texts) {
        WriteJob job;
        if (!ParseWriteText(text, &job.write, &f->message)) {
            f->status = kExitUsage;
            return false;
        }
        const QString message = ResolveDevice(api, job.write.device, language, &job.number);
        if (!message.isEmpty()) {
            *f = {kExitUsage, QStringLiteral("%1: %2").arg(text, message)};
            return false;
        }
        jobs->append(job);
    }
    return RefuseNoneOf(*jobs, f);
}

// fxsim's word for a parity.
QString ParityName(char parity)
{
    switch (parity) {
    case 'E':
        return QStringLiteral("even");
    case 'O':
        return QStringLiteral("odd");
    default:
        return QStringLiteral("none");
    }
}

// The simulator gets the same line settings, for its pacing.
QStringList SimArguments(const HostOptions &o)
{
    QStringList args {QStringLiteral("--data-bits"), QString::number(o.line.dataBits),
                      QStringLiteral("--parity"),    ParityName(o.line.parity),
                      QStringLiteral("--stop-bits"), QString::number(o.line.stopBits)};
    // A simulator told to hold a switched rate (--start-baud) starts there.
    const bool startsSwitched = std::any_of(
        o.simArgs.cbegin(), o.simArgs.cend(),
        [](const QString &a) { return a.startsWith(QLatin1String("--start-baud")); });
    if (!startsSwitched)
        args << QStringLiteral("--baud") << QString::number(o.line.baud);
    return args + o.simArgs;
}

std::unique_ptr<Transport> OpenLine(const HostOptions &o, const QString &programDir,
                                    SimProcess *sim, Clock &clock, FILE *err, QString *device,
                                    Failure *f)
{
    f->status = kExitEnvironment;
    if (!o.tcp.isEmpty()) {
        *device = QString::fromStdString(fxnet::EndpointText(o.tcpEndpoint));
        auto notice = [err](const QString &text) { LogLine(err, LogLevel::Notice, text); };
        return TcpLine::Open(o.tcpEndpoint, clock, notice, &f->message);
    }
    *device = o.port;
    if (device->isEmpty()) {
        const QString program = o.simPath.isEmpty() ? DefaultSimPath(programDir) : o.simPath;
        if (!sim->Start(program, SimArguments(o), kSimStartTimeoutMs, device, &f->message))
            return nullptr;
        // fxhost's own simulator gone is the end of the run, not a device to wait for.
        return SerialPort::Open(*device, o.line, &f->message);
    }
    std::unique_ptr<SerialPort> port = SerialPort::Open(*device, o.line, &f->message);
    if (port) {
        port->ReopenWhenGone([err](const QString &text) { LogLine(err, LogLevel::Warning, text); });
    }
    return port;
}

// Once at open: a USB adapter's latency timer lowered, or why it was not.
void SayLatency(const LatencyTimer &timer, const QString &device, FILE *err)
{
    const QString note = LatencyNote(timer, device);
    if (note.isEmpty())
        return;
    LogLine(err, timer.loweredBy ? LogLevel::Info : LogLevel::Warning, note);
}

void SetUpDriver(const DriverApi &api, const HostOptions &o, ComInfo *info)
{
    *info = ComInfo {};
    info->blockSize = o.blockSize;
    info->retryLimit = o.retryLimit;
    info->runMode = FX3U_RUN_MODE_CONTROLLER;
    info->hostTag = kHostTag;
    api.setComInfo(info);
    api.registCallBackFuncIntf(&NoteCompletion, 0);
}

bool SameTerminal(FILE *a, FILE *b)
{
    struct stat sa {
    }, sb {};
    return isatty(fileno(a)) && isatty(fileno(b)) && fstat(fileno(a), &sa) == 0
           && fstat(fileno(b), &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using TraceFile = std::unique_ptr<FILE, FileCloser>;

// The trace goes to stderr, or to the file of --trace=FILE.
bool OpenTrace(const HostOptions &o, FILE *err, TraceFile *file, FILE **to, Failure *f)
{
    *to = err;
    if (o.traceFile.isEmpty())
        return true;
    file->reset(std::fopen(QFile::encodeName(o.traceFile).constData(), "w"));
    if (!*file) {
        *f = {kExitEnvironment,
              QStringLiteral("cannot write the trace to %1: %2")
                  .arg(o.traceFile, QString::fromLocal8Bit(std::strerror(errno)))};
        return false;
    }
    *to = file->get();
    return true;
}

int Fail(FILE *err, const Failure &f)
{
    LogLine(err, LogLevel::Error, f.message);
    return f.status;
}

// Help and the version are printed and end the program, as a mistake does
// with its message; false then, with the exit status.
bool ParseArguments(const QStringList &arguments, FILE *out, FILE *err, HostOptions *o, int *status)
{
    QString text;
    switch (ParseOptions(arguments, o, &text)) {
    case ParseOutcome::Help:
    case ParseOutcome::Version:
        std::fprintf(out, "%s\n", qPrintable(text));
        *status = kExitOk;
        return false;
    case ParseOutcome::Error:
        LogLine(err, LogLevel::Error, text + QStringLiteral(" (see fxhost --help)"));
        *status = kExitUsage;
        return false;
    case ParseOutcome::Run:
        break;
    }
    for (const QString &warning : OptionWarnings(*o))
        LogLine(err, LogLevel::Warning, warning);
    return true;
}

std::unique_ptr<DriverLibrary> LoadDriver(const HostOptions &o, const QString &programDir,
                                          Failure *f)
{
    const QString path = o.driverPath.isEmpty() ? DefaultDriverPath(programDir) : o.driverPath;
    std::unique_ptr<DriverLibrary> library = DriverLibrary::Load(path, &f->message);
    if (!library)
        f->status = kExitEnvironment;
    return library;
}

// The line as the title names it: "TCP host:port", "fxsim on /dev/pts/3" or
// the port.
QString LineName(const HostOptions &o, const QString &device)
{
    if (!o.tcp.isEmpty())
        return QStringLiteral("TCP ") + device;
    if (o.port.isEmpty())
        return QStringLiteral("fxsim on ") + device;
    return device;
}

// With the switch the speed changes under way: the last note says which it is.
QString SpeedText(const HostOptions &o)
{
    if (o.switchBaud == 0)
        return QStringLiteral("%1 baud").arg(o.line.baud);
    return QStringLiteral("%1 baud, switching to %2").arg(o.line.baud).arg(o.switchBaud);
}

Format FormatOf(const HostOptions &o)
{
    if (o.json)
        return Format::Json;
    if (o.csv)
        return Format::Csv;
    return Format::Text;
}

// What the run shows, and how. A live run says so when the table gives way
// to plain lines.
RunConfig RunConfigOf(const HostOptions &o, const QString &device, const Terminals &terminals,
                      FILE *err)
{
    RunConfig config;
    config.once = o.once;
    config.format = FormatOf(o);
    config.stats = o.stats;
    QString notice;
    config.table = ShowsTable(o.plain || config.format != Format::Text, terminals, &notice);
    if (!notice.isEmpty() && !o.once)
        LogLine(err, LogLevel::Notice, notice);
    config.intervalMs = o.intervalMs;
    config.title =
        QStringLiteral("fxhost  %1  %2  (Ctrl-C to stop)").arg(LineName(o, device), SpeedText(o));
    return config;
}

SpeedSettings SpeedSettingsOf(const HostOptions &o)
{
    SpeedSettings speed;
    speed.baud = o.switchBaud;
    speed.giveUpsBeforeFallback = o.fallbackAfter;
    speed.replyTimeoutMs = o.replyTimeoutMs;
    return speed;
}

// The capture file of --capture, named for the line and its settings. A
// write that fails later is told once and the run goes on without it.
// A serial port is described as it took its settings (a pseudo-terminal
// keeps 8N1); a gateway's line is set at the gateway, not here.
bool OpenCapture(const HostOptions &o, const QString &device, const Transport &line, FILE *err,
                 std::unique_ptr<CaptureFile> *file, Failure *f)
{
    const auto *serial = dynamic_cast<const SerialPort *>(&line);
    const QString settings = serial
                                 ? QStringLiteral("%1 baud %2")
                                       .arg(serial->Settings().baud)
                                       .arg(FormatText(serial->Settings()))
                                 : QStringLiteral(
                                     "raw TCP to a serial device server (rate and character format "
                                     "set by the gateway)");
    // A file size limit must end the capture, not the program.
    std::signal(SIGXFSZ, SIG_IGN);
    *file = CaptureFile::Create(o.captureFile, device, settings, &f->message);
    if (!*file) {
        f->status = kExitEnvironment;
        return false;
    }
    (*file)->SetOnFailure(
        [err](const QString &message) { LogLine(err, LogLevel::Warning, message); });
    return true;
}

// What a service manager is told once the line is open: with a gateway,
// after the broker took the connection too, or after kBrokerReadyMs without
// it, so that a broker that is away delays the start but does not fail it
// (what waits for it is kept meanwhile).
constexpr int kBrokerReadyMs = 10000;

QString ReadyStatus(const HostOptions &o, const QString &device, const MqttGateway *gateway,
                    const ServiceNotifier &service, const volatile std::sig_atomic_t *stop)
{
    QString status = QStringLiteral("line open: %1").arg(LineName(o, device));
    if (!gateway || !service.Notifies())
        return status;
    return status
           + (gateway->AwaitBroker(kBrokerReadyMs, stop)
                  ? QStringLiteral("; broker connected")
                  : QStringLiteral("; broker not reached yet, what waits for it is kept"));
}

// --detect: what answers on the line, printed; the run that follows (with
// variables given) polls at the rate found and names the model in its title.
// A change of format is remarked in the trace and the capture, whose
// description names the one the port was opened with.
int Detect(const HostOptions &o, const QString &device, const DriverApi &api, ExchangeLoop &loop,
           SpeedControl &speed, Clock &clock, Transport *line, FrameObserver *observer,
           const volatile std::sig_atomic_t *stop, FILE *out, RunConfig *config)
{
    Reformat reformat;
    LineSettings settings = o.line;
    if (auto *serial = dynamic_cast<SerialPort *>(line)) {
        settings = serial->Settings();
        reformat = [serial, observer, &clock](const LineSettings &l, LineSettings *took,
                                              QString *e) {
            const QString before = FormatText(serial->Settings());
            if (!serial->SetFormat(l, e))
                return false;
            *took = serial->Settings();
            if (observer && FormatText(*took) != before)
                observer->Remark(clock.NowUs(),
                                 QStringLiteral("character format now %1").arg(FormatText(*took)));
            return true;
        };
    }
    Detector detector(api, loop, speed, clock, stop);
    DetectFindings found = detector.Run(device, settings, reformat);
    found.latencyTimerMs = line->LatencyTimerMs();
    auto *gateway = dynamic_cast<TcpLine *>(line);
    const bool unreachable = !found.Answered() && gateway && !gateway->Connected();
    if (unreachable)
        found.failure = QStringLiteral("no connection to the gateway at %1").arg(device);
    if (!found.Answered() && reformat)
        found.holders = ProcessesHolding(device);
    if (o.json) {
        std::fprintf(out, "%s\n", qPrintable(JsonLine(DetectObject(found))));
    } else {
        for (const QString &text : DetectReport(found))
            std::fprintf(out, "%s\n", qPrintable(text));
    }
    std::fflush(out);
    // A gateway that cannot be reached is a port that cannot be opened.
    if (unreachable)
        return kExitEnvironment;
    if (!found.Answered())
        return kExitGivenUp;
    config->title += QStringLiteral("  ") + DetectTitle(found);
    return kExitOk;
}

// What the driver has checked: the variables to read and the writes.
struct Work {
    QVector<Variable> variables;
    QVector<WriteJob> writes;
};

// With the driver loaded and the work checked: the trace and the line, the
// settings handed over, and the run.
int RunLink(const HostOptions &o, const QString &programDir, const DriverApi &api, ComInfo *info,
            const Work &work, const volatile std::sig_atomic_t *stop, FILE *out, FILE *err)
{
    SteadyClock clock;
    // Taken before fxsim starts, which must not inherit the service's socket.
    ServiceNotifier service = ServiceNotifier::FromEnvironment();
    Failure f {kExitUsage, QString()};
    TraceFile traceFile;
    FILE *traceTo = err;
    if (o.trace && !OpenTrace(o, err, &traceFile, &traceTo, &f))
        return Fail(err, f);
    SimProcess sim;
    QString device;
    std::unique_ptr<Transport> line = OpenLine(o, programDir, &sim, clock, err, &device, &f);
    if (!line)
        return Fail(err, f);
    if (const auto *serial = dynamic_cast<const SerialPort *>(line.get()))
        SayLatency(serial->Latency(), device, err);
    SetUpDriver(api, o, info);

    std::unique_ptr<CaptureFile> captureFile;
    if (!o.captureFile.isEmpty() && !OpenCapture(o, device, *line, err, &captureFile, &f))
        return Fail(err, f);
    FrameTrace trace(traceTo, clock.NowUs());
    const qint64 toEpochUs = QDateTime::currentMSecsSinceEpoch() * 1000 - clock.NowUs();
    std::unique_ptr<FrameCapture> capture;
    if (captureFile)
        capture = std::make_unique<FrameCapture>(*captureFile, toEpochUs);
    std::unique_ptr<WebView> web;
    if (!o.http.isEmpty()) {
        const WebSetup page {
            QStringLiteral("fxhost  %1  %2").arg(LineName(o, device), SpeedText(o)), o.intervalMs,
            clock.NowUs(), toEpochUs};
        bool usage = false;
        web = StartWebView(o, work.variables, api, page, err, &f.message, &usage);
        if (!web)
            return Fail(err, {usage ? kExitUsage : kExitEnvironment, f.message});
    }
    std::unique_ptr<MqttGateway> gateway;
    if (!o.mqtt.isEmpty()) {
        bool usage = false;
        gateway = StartMqttGateway(o, work.variables, api, clock, toEpochUs, err, &f.message,
                                   &usage);
        if (!gateway)
            return Fail(err, {usage ? kExitUsage : kExitEnvironment, f.message});
    }
    FrameObservers observers;
    observers.Add(o.trace ? &trace : nullptr);
    observers.Add(capture.get());
    observers.Add(web ? web->Frames() : nullptr);
    FrameObserver *observer = observers.OrNull();
    ExchangeLoop loop(api, *info, *line, clock, {o.line, o.replyTimeoutMs, o.answerMs}, observer);
    // Another master, or an earlier run, may have left answers on the line.
    loop.StartUnsure();
    Terminals terminals;
    terminals.outIsTerminal = isatty(fileno(out));
    terminals.traceOnOutTerminal = o.trace && traceTo == err && SameTerminal(out, err);
    RunConfig config = RunConfigOf(o, device, terminals, err);
    Runner runner(api, loop, clock, stop, out, err);
    SpeedControl speedControl(loop, clock, o.line, SpeedSettingsOf(o), observer);
    // The line and the views are up: a service is ready, and its watchdog
    // is fed for as long as the loop turns.
    loop.SetHeartbeat([&service, &clock] { service.Beat(clock.NowUs()); });
    service.Ready(ReadyStatus(o, device, gateway.get(), service, stop));
    ServiceStatus serviceStatus(service, LineName(o, device));
    if (o.detect) {
        const int status = Detect(o, device, api, loop, speedControl, clock, line.get(), observer,
                                  stop, out, &config);
        if (status != kExitOk || (work.variables.isEmpty() && work.writes.isEmpty()))
            return status;
    }
    if (o.switchBaud != 0)
        runner.SetSpeedControl(&speedControl);
    runner.AddCompanion(web.get());
    runner.AddCompanion(gateway.get());
    if (service.Notifies())
        runner.AddCompanion(&serviceStatus);
    // A scrape of the web view tells the gateway's figures too, while both run.
    if (web && gateway) {
        web->SetMoreMetrics([g = gateway.get()](MetricsFacts *facts) {
            const MqttFigures m = g->Figures();
            facts->gateway = true;
            facts->brokerConnected = m.connected;
            facts->waitingInMemory = m.waitingInMemory;
            facts->waitingOnDisk = m.waitingOnDisk;
            facts->published = m.published;
            facts->dropped = m.dropped;
        });
    }
    const int status = runner.Run(work.variables, work.writes, config);
    if (web)
        web->SetMoreMetrics(nullptr);  // the gateway ends before the web view
    if (gateway) {
        gateway->End();
        LogLine(err, LogLevel::Info, gateway->Summary());
    }
    if (o.hostTurnaround)
        LogLine(err, LogLevel::Info, HostTurnaroundLine(loop.HostTurnaround()));
    return status;
}

}  // namespace

int RunHost(const QStringList &arguments, const QString &programDir,
            const volatile std::sig_atomic_t *stop, FILE *out, FILE *err)
{
    HostOptions o;
    int status = kExitOk;
    if (!ParseArguments(arguments, out, err, &o, &status))
        return status;
    Failure f {kExitUsage, QString()};
    QVector<Tag> tags;
    if (!CollectDevices(o, &tags, &f))
        return Fail(err, f);
    // The settings record outlives the library that uses it.
    static ComInfo info;
    std::unique_ptr<DriverLibrary> library = LoadDriver(o, programDir, &f);
    if (!library)
        return Fail(err, f);
    Work work;
    if (!ResolveVariables(library->Api(), tags, o.language, &work.variables, &f)
        || !ResolveWrites(library->Api(), o.writes, o.language, &work.writes, &f))
        return Fail(err, f);
    return RunLink(o, programDir, library->Api(), &info, work, stop, out, err);
}

}  // namespace fxhost

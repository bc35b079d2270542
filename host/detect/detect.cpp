// SPDX-License-Identifier: MIT
#include "host/detect/detect.h"

#include "host/exchange/readstates.h"
#include "host/input/variables.h"
#include "host/views/valuerows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <unistd.h>

namespace fxhost {
namespace {

// At 9600 first, where every controller starts, then upwards.
const QVector<int> kDetectRates {9600, 19200, 38400, 57600, 115200};
// Behind a gateway only its rate exists: ENQ a few times there.
const QVector<int> kGatewayTries {0, 0, 0};

// "1 probe", "4 probes".
QString Counted(int n, const char *thing)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(thing)).arg(n == 1 ? "" : "s");
}

QString AnswerText(const RateTry &t)
{
    if (t.Answered())
        return QStringLiteral("ACK");
    if (t.answer.isEmpty())
        return QStringLiteral("nothing");
    if (t.answer == QByteArray(1, '\x15'))
        return QStringLiteral("NAK");
    return Counted(t.answer.size(), "other byte");
}

QString Millis(qint64 us)
{
    return QString::number(double(us) / 1000.0, 'f', 1);
}

// A flag says something only when it was read: one not read is neither
// good nor bad.
QString FlagText(const std::optional<int> &flag, const char *on, const char *off)
{
    if (!flag)
        return QStringLiteral("not read");
    return QLatin1String(*flag ? on : off);
}

QString RateName(int baud)
{
    return baud == 0 ? QStringLiteral("the gateway's rate") : QStringLiteral("%1 baud").arg(baud);
}

}  // namespace

QStringList ProcessesHolding(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    QStringList holders;
    if (target.isEmpty())
        return holders;
    const QString self = QString::number(getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        bool number = false;
        pid.toInt(&number);
        if (!number || pid == self)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        const QStringList entries = fds.entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : entries) {
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() != target)
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            const QString name = comm.open(QIODevice::ReadOnly)
                                     ? QString::fromUtf8(comm.readAll()).trimmed()
                                     : pid;
            holders << QStringLiteral("%1 (PID %2)").arg(name, pid);
            break;
        }
    }
    return holders;
}

bool Detector::ReadSystemDevices(SystemValues *values, SystemRead *read, QString *error)
{
    int count = 0;
    const SystemDevice *devices = SystemDevices(&count);
    QVector<Variable> variables;
    for (int i = 0; i < count; ++i) {
        Variable v;
        QString message;
        if (!ParseDeviceText(QLatin1String(devices[i].text), &v.device, &message)
            || !ResolveDevice(api_, v.device, kEnglish, &v.number).isEmpty())
            return false;
        variables << v;
    }
    QList<ReadVarItem> items = ReadItemsOf(variables);
    const int blocks = api_.reCreatReadVarList(items);
    ReadStates states;
    states.Reset(blocks);
    loop_.SetPassBlocks(blocks);
    const ExchangeStats before = loop_.Stats();
    int turns = 0;
    while (turns < blocks && !*stop_) {
        const StepResult r = loop_.Step();
        read->requests = int(loop_.Stats().requests - before.requests);
        read->probes = int(loop_.Stats().probes - before.probes);
        if (r.kind == StepResult::LineFailed) {
            *error = r.error;
            return false;
        }
        if (r.kind == StepResult::Exchanged && r.code == FX3U_RESULT_GOOD
            && r.item.opKind == FX3U_OP_READ)
            ++read->good;
        states.Note(r);
        if (IsReadTurn(r))
            ++turns;
        if (r.kind == StepResult::Idle)
            clock_.SleepUs(kIdleUs);
    }
    for (int i = 0; i < variables.size(); ++i) {
        if (states.StateOf(variables[i]) != VarState::Ok)
            continue;
        const QVector<qint64> numbers = ElementValues(variables[i], ReadValues(api_, variables[i]));
        if (!numbers.isEmpty())
            values->*devices[i].field = int(quint16(numbers[0]));
    }
    // The cyclic list is the host's again.
    QList<ReadVarItem> none;
    api_.reCreatReadVarList(none);
    return read->good > 0;
}

DetectFindings Detector::Run(const QString &name, const LineSettings &line,
                             const Reformat &reformat)
{
    DetectFindings f;
    f.line = name;
    f.tcp = !reformat;
    QString error;
    const int found = speed_.Probe(f.tcp ? kGatewayTries : kDetectRates, &error, &f.tried);
    f.failure = error;
    if (found == 0 && !(f.tcp && !f.tried.isEmpty() && f.tried.last().Answered()))
        return f;
    f.baud = found != 0 ? found : line.baud;
    // ENQ and ACK are the same bits in 7E1 and 8N1: the first read tells.
    SystemRead first;
    first.format = f.tcp ? QString() : FormatText(line);
    const bool read = ReadSystemDevices(&f.values, &first, &error);
    f.reads << first;
    f.format = first.format;
    if (!read && reformat && error.isEmpty()) {
        LineSettings other = line;
        other.baud = f.baud;
        other.dataBits = line.dataBits == 7 ? 8 : 7;
        other.parity = line.dataBits == 7 ? 'N' : 'E';
        LineSettings took;
        // A port that keeps its format (a pseudo-terminal) has no other to try.
        if (reformat(other, &took, &error) && FormatText(took) != first.format) {
            SystemRead second;
            second.format = FormatText(took);
            if (ReadSystemDevices(&f.values, &second, &error))
                f.format = second.format;
            f.reads << second;
        }
    }
    if (!error.isEmpty())
        f.failure = error;
    if (f.Answered())
        SettleAnswerTime(&f);
    return f;
}

bool PlausibleWatchdogMs(int ms)
{
    return ms > 0 && qint64(ms) * 1000 <= kLongestAnswerUs;
}

// The controller answers within its watchdog time, or it stops; but a
// watchdog read is no measurement, and one time must never shorten another.
void Detector::SettleAnswerTime(DetectFindings *f)
{
    const Turnarounds &t = loop_.Stats().turnarounds;
    f->longestRoundTripUs = t.Count() > 0 ? t.MaxUs() : 0;
    for (const RateTry &r : std::as_const(f->tried)) {
        if (r.Answered())
            f->longestRoundTripUs = qMax(f->longestRoundTripUs, r.roundTripUs);
    }
    int ms = qMax(loop_.Timing().answerMs, int((f->longestRoundTripUs + 999) / 1000));
    f->watchdogAdopted = f->values.d8000 && PlausibleWatchdogMs(*f->values.d8000);
    if (f->watchdogAdopted)
        ms = qMax(ms, *f->values.d8000);
    f->answerMs = ms;
    loop_.SetAnswerMs(ms);
}

QStringList DetectReport(const DetectFindings &f)
{
    QStringList lines;
    lines << QStringLiteral("detecting on %1").arg(f.line);
    for (const RateTry &t : f.tried) {
        lines << QStringLiteral("  ENQ at %1: %2%3")
                     .arg(RateName(t.baud), AnswerText(t),
                          t.Answered() ? QStringLiteral(" after %1 ms").arg(Millis(t.roundTripUs))
                                       : QString());
    }
    if (!f.Answered()) {
        for (const SystemRead &r : f.reads) {
            lines << QStringLiteral("  read of the system devices at %1: %2 and %3 sent, no good "
                                    "reply")
                         .arg(f.tcp ? RateName(0)
                                    : RateName(f.baud) + QStringLiteral(", ") + r.format,
                              Counted(r.requests, "request"), Counted(r.probes, "probe"));
        }
    }
    if (!f.failure.isEmpty())
        lines << QStringLiteral("  %1").arg(f.failure);
    if (f.latencyTimerMs >= 0)
        lines << QStringLiteral("  USB adapter latency timer: %1 ms").arg(f.latencyTimerMs);
    if (!f.Answered()) {
        QString none = f.reads.isEmpty()
                           ? QStringLiteral("no controller answered")
                           : QStringLiteral("no controller answered a read of its system devices");
        if (!f.holders.isEmpty())
            none += QStringLiteral("; the port is also open in %1")
                        .arg(f.holders.join(QStringLiteral(", ")));
        lines << none;
        return lines;
    }
    const SystemValues &v = f.values;
    lines << QStringLiteral("controller at %1, %2")
                 .arg(RateName(f.tcp ? 0 : f.baud),
                      f.tcp ? QStringLiteral("character format set by the gateway") : f.format);
    auto raw = [&v](SystemField field) {
        const SystemDevice &d = SystemDeviceOf(field);
        const std::optional<int> &value = v.*field;
        return QStringLiteral("%1 (%2) %3")
            .arg(QLatin1String(d.text), QLatin1String(d.manual),
                 value ? QString::number(*value) : QStringLiteral("not read"));
    };
    lines << QStringLiteral("model: %1; %2, %3")
                 .arg(ModelText(v), raw(&SystemValues::d8001), raw(&SystemValues::d8101));
    const Identity id = IdentityOf(v);
    QStringList sources;
    if (!id.modelFrom.isEmpty())
        sources << QStringLiteral("model from %1").arg(id.modelFrom);
    if (!id.versionFrom.isEmpty())
        sources << QStringLiteral("version from %1").arg(id.versionFrom);
    if (!sources.isEmpty())
        lines << QStringLiteral("  ") + sources.join(QStringLiteral(", "));
    if (v.d8001) {
        const ModelCode family = DecodeD8001(*v.d8001);
        lines << QStringLiteral("  family %1 from %2: %3")
                     .arg(family.family)
                     .arg(ManualName(&SystemValues::d8001))
                     .arg(family.name.isEmpty() ? QStringLiteral("not known") : family.name);
    }
    if (!id.conflict.isEmpty())
        lines << QStringLiteral("  ") + id.conflict;
    lines << QStringLiteral("mode: %1; %2")
                 .arg(FlagText(v.m8000, "RUN", "STOP"), raw(&SystemValues::m8000));
    lines << QStringLiteral("watchdog: %1; %2")
                 .arg(!v.d8000                        ? QStringLiteral("not read")
                      : PlausibleWatchdogMs(*v.d8000) ? QStringLiteral("%1 ms").arg(*v.d8000)
                                                      : QStringLiteral("%1 ms, not taken as the "
                                                                       "answer time")
                                                            .arg(*v.d8000),
                      raw(&SystemValues::d8000));
    lines << QStringLiteral("answer time: %1 ms from now on; the longest round trip measured "
                            "%2 ms")
                 .arg(f.answerMs)
                 .arg(Millis(f.longestRoundTripUs));
    if (v.d8010 && v.d8011 && v.d8012)
        lines << QStringLiteral("scan: %1 now, %2 shortest, %3 longest; %4-%5 %6 %7 %8")
                     .arg(ScanText(*v.d8010), ScanText(*v.d8011), ScanText(*v.d8012),
                          ManualName(&SystemValues::d8010), ManualName(&SystemValues::d8012))
                     .arg(*v.d8010)
                     .arg(*v.d8011)
                     .arg(*v.d8012);
    lines << QStringLiteral("errors: %1; %2, %3")
                 .arg(FlagText(v.m8004, "error flag on", "none"), raw(&SystemValues::m8004),
                      raw(&SystemValues::d8004));
    lines << QStringLiteral("battery: %1; %2")
                 .arg(FlagText(v.m8005, "low", "ok"), raw(&SystemValues::m8005));
    return lines;
}

QJsonObject DetectObject(const DetectFindings &f)
{
    QJsonArray tried;
    for (const RateTry &t : f.tried) {
        QJsonObject o {{QStringLiteral("answer"), AnswerText(t)}};
        o.insert(QStringLiteral("baud"), t.baud == 0 ? QJsonValue() : QJsonValue(t.baud));
        if (t.Answered())
            o.insert(QStringLiteral("roundTripMs"), double(t.roundTripUs) / 1000.0);
        tried.append(o);
    }
    QJsonObject o {{QStringLiteral("line"), f.line},
                   {QStringLiteral("answered"), f.Answered()},
                   {QStringLiteral("tried"), tried}};
    if (!f.failure.isEmpty())
        o.insert(QStringLiteral("failure"), f.failure);
    if (!f.holders.isEmpty())
        o.insert(QStringLiteral("heldBy"), QJsonArray::fromStringList(f.holders));
    if (f.latencyTimerMs >= 0)
        o.insert(QStringLiteral("latencyTimerMs"), f.latencyTimerMs);
    QJsonArray reads;
    for (const SystemRead &r : f.reads) {
        reads.append(
            QJsonObject {{QStringLiteral("format"), f.tcp ? QJsonValue() : QJsonValue(r.format)},
                         {QStringLiteral("requests"), r.requests},
                         {QStringLiteral("probes"), r.probes},
                         {QStringLiteral("good"), r.good}});
    }
    if (!reads.isEmpty())
        o.insert(QStringLiteral("reads"), reads);
    if (!f.Answered())
        return o;
    const SystemValues &v = f.values;
    // Each device's value under its manual's name.
    int count = 0;
    const SystemDevice *devices = SystemDevices(&count);
    for (int i = 0; i < count; ++i) {
        const std::optional<int> &value = v.*devices[i].field;
        o.insert(QLatin1String(devices[i].manual), value ? QJsonValue(*value) : QJsonValue());
    }
    o.insert(QStringLiteral("baud"), f.tcp ? QJsonValue() : QJsonValue(f.baud));
    o.insert(QStringLiteral("format"), f.tcp ? QJsonValue() : QJsonValue(f.format));
    const Identity id = IdentityOf(v);
    auto text = [&o](const char *key, const QString &value) {
        o.insert(QLatin1String(key), value.isEmpty() ? QJsonValue() : QJsonValue(value));
    };
    o.insert(QStringLiteral("model"), ModelText(v));
    text("modelFrom", id.modelFrom);
    if (v.d8001)
        o.insert(QStringLiteral("family"), DecodeD8001(*v.d8001).family);
    if (!id.version.isEmpty())
        o.insert(QStringLiteral("version"), id.version);
    text("versionFrom", id.versionFrom);
    text("conflict", id.conflict);
    if (v.m8000)
        o.insert(QStringLiteral("mode"), *v.m8000 ? QStringLiteral("RUN") : QStringLiteral("STOP"));
    o.insert(QStringLiteral("answerMs"), f.answerMs);
    o.insert(QStringLiteral("longestRoundTripMs"), double(f.longestRoundTripUs) / 1000.0);
    return o;
}

QString DetectTitle(const DetectFindings &f)
{
    if (!f.Answered())
        return QString();
    QString title = ModelText(f.values);
    if (f.values.d8010)
        title += QStringLiteral(", scan %1").arg(ScanText(*f.values.d8010));
    return title;
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
#include "sim/cli.h"

#include "cli/helptext.h"
#include "net/endpoint.h"
#include "sim/serialline.h"
#include "sim/speed.h"
#include "sim/systemdevices.h"

#include "fx3u_version.h"

#include <QCommandLineParser>

namespace fxsim {
namespace {

struct Probability {
    const char *option;
    double Faults::*field;
};

const Probability kProbabilities[] = {
    {"drop", &Faults::drop},         {"corrupt", &Faults::corrupt}, {"nak", &Faults::nak},
    {"truncate", &Faults::truncate}, {"delay", &Faults::delay},
};

void AddOptions(QCommandLineParser &p)
{
    p.setApplicationDescription(
        "Simulated FX3U/FX3G controller on a serial line. Without --device or --listen it "
        "opens a pseudo-terminal and prints \"PTY <path>\".\n"
        "Faults (per reply): --drop --corrupt --nak --truncate --delay P; --delay-ms (500); "
        "--fragment.\n"
        "Character format: --data-bits 7|8 --parity even|odd|none --stop-bits 1|2 (7E1).\n"
        "As a captured controller: --replay FILE [--replay-timing].");
    // Listed in the description, so that the help fits a screen.
    for (const Probability &prob : kProbabilities) {
        QCommandLineOption o(prob.option, QString("Probability of a fault."), "p", "0");
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        p.addOption(o);
    }
    QCommandLineOption fragment("fragment", "Send replies in random small pieces (by --seed).");
    fragment.setFlags(QCommandLineOption::HiddenFromHelp);
    p.addOption(fragment);
    const QCommandLineOption described[] = {
        {"data-bits", "Data bits, 7 or 8 (7).", "n", "7"},
        {"parity", "even, odd or none (even).", "p", "even"},
        {"stop-bits", "Stop bits, 1 or 2 (1).", "n", "1"},
        {"delay-ms", "Delay of a delayed reply (500).", "ms", "500"},
        {"replay", "Answer as the captured controller.", "file"},
        {"replay-timing", "With --replay: the captured turnarounds."},
    };
    for (QCommandLineOption o : described) {
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        p.addOption(o);
    }
    p.addOptions({
        {"device", "Serve this serial device instead of a pseudo-terminal.", "path"},
        {"listen", "Serve TCP, one client at a time; prints \"TCP <addr>\".", "host:port"},
        {"baud", "Baud rate (9600).", "n", "9600"},
        {"start-baud", "Hold a switched rate from the start (19200 ... 115200).", "n"},
        {"model", "fx3u or fx3g: D8001/D8101 and the other system devices.", "m", "fx3u"},
        {"pace", "Line model: requests and replies take wire time."},
        {"scan-ms", "Answer at the next END of such a scan (0: at once).", "ms", "0"},
        {"turnaround-us", "Fixed extra delay of every answer (0).", "us", "0"},
        {"stop", "STOP mode: answer after 1 ms."},
        {"reset-after", "Restart after the Nth request, the port back at 9600.", "n", "0"},
        {"max-bytes", "Largest byte count per frame, NAK beyond (255).", "n", "255"},
        {"gap-ms", "Discard a frame not completed within this (50).", "ms", "50"},
        {"seed", "Seed of faults, scan phase and jitter (1).", "n", "1"},
        {"set", "Initial value, e.g. D100=1234, M5=1, 32CV200=70000.", "dev=value"},
        {"live", "Move some values: D0, 32CV200, CV0 count, Y0 blinks."},
        {"trace", "Every frame in and out on stderr."},
    });
    // Not addHelpOption: its --help-all lists Qt's own options, of no use here.
    p.addOption({{"h", "help"}, "Displays this help."});
    p.addVersionOption();
}

bool ReadInt(const QCommandLineParser &p, const char *name, int low, int high, int *out,
             std::string *message)
{
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < low || v > high) {
        *message = std::string("--") + name + " must be a number from " + std::to_string(low)
                   + " to " + std::to_string(high);
        return false;
    }
    *out = v;
    return true;
}

bool ReadParity(const QCommandLineParser &p, char *code, std::string *message)
{
    *code = fxserial::ParityOfName(p.value("parity").toStdString());
    if (*code != 0)
        return true;
    *message = "--parity must be even, odd or none";
    return false;
}

bool ReadFaults(const QCommandLineParser &p, Faults *f, std::string *message)
{
    for (const Probability &prob : kProbabilities) {
        bool ok = false;
        const double v = p.value(prob.option).toDouble(&ok);
        if (!ok || !(v >= 0 && v <= 1)) {
            *message = std::string("--") + prob.option + " must be a probability from 0 to 1";
            return false;
        }
        f->*prob.field = v;
    }
    if (f->drop + f->corrupt + f->nak + f->truncate > 1) {
        *message = "--drop, --corrupt, --nak and --truncate must add up to 1 at most";
        return false;
    }
    bool ok = false;
    f->seed = p.value("seed").toUInt(&ok);
    if (!ok) {
        *message = "--seed must be a number from 0 to 4294967295";
        return false;
    }
    return ReadInt(p, "delay-ms", 0, 60000, &f->delayMs, message);
}

bool ReadLine(const QCommandLineParser &p, LineSettings *line, std::string *message)
{
    if (!ReadInt(p, "baud", 1, 4000000, &line->baud, message)
        || !ReadInt(p, "data-bits", 7, 8, &line->dataBits, message)
        || !ReadInt(p, "stop-bits", 1, 2, &line->stopBits, message))
        return false;
    if (!fxserial::BaudSupported(line->baud)) {
        *message = "--baud " + std::to_string(line->baud)
                   + " is not a rate of the line (300 to 460800)";
        return false;
    }
    if (!ReadParity(p, &line->parity, message))
        return false;
    if (!p.isSet("start-baud"))
        return true;
    // A port that an earlier session switched, and that has not restarted since.
    int start = 0;
    if (p.isSet("baud")) {
        *message = "--baud and --start-baud name two rates: give one";
        return false;
    }
    if (!ReadInt(p, "start-baud", 1, 4000000, &start, message) || !IsSwitchedBaud(start)) {
        *message = "--start-baud must be 19200, 38400, 57600 or 115200";
        return false;
    }
    line->baud = start;
    return true;
}

bool ReadModel(const QCommandLineParser &p, const Model **model, std::string *message)
{
    *model = FindModel(p.value("model").toStdString());
    if (!*model)
        *message = "--model must be " + ModelNames();
    return *model != nullptr;
}

}  // namespace

ParseResult ParseCommandLine(const QStringList &arguments, CommandLine *line, std::string *message)
{
    QCommandLineParser p;
    AddOptions(p);
    if (!p.parse(arguments)) {
        *message = p.errorText().toStdString();
        return ParseResult::Error;
    }
    if (p.isSet("help")) {
        *message = fxcli::HelpText(p, QStringLiteral("fxsim")).toStdString();
        return ParseResult::Help;
    }
    if (p.isSet("version")) {
        *message = "fxsim " FX3U_VERSION_STRING "\n";
        return ParseResult::Version;
    }
    if (!p.positionalArguments().isEmpty()) {
        *message = "unexpected argument: " + p.positionalArguments().first().toStdString();
        return ParseResult::Error;
    }
    Options &o = line->options;
    if (!ReadLine(p, &o.line, message) || !ReadFaults(p, &o.faults, message)
        || !ReadModel(p, &o.model, message)
        || !ReadInt(p, "max-bytes", 0, 255, &o.maxBytes, message)
        || !ReadInt(p, "gap-ms", 1, 60000, &o.frameGapMs, message)
        || !ReadInt(p, "reset-after", 0, 1000000000, &o.resetAfter, message)
        || !ReadInt(p, "scan-ms", 0, 1000, &o.timing.scanMs, message)
        || !ReadInt(p, "turnaround-us", 0, 1000000, &o.timing.turnaroundUs, message))
        return ParseResult::Error;
    o.timing.stopMode = p.isSet("stop");
    o.pace = p.isSet("pace");
    o.fragment = p.isSet("fragment");
    o.live = p.isSet("live");
    o.trace = p.isSet("trace");
    line->device = p.value("device").toStdString();
    line->listen = p.value("listen").toStdString();
    if (!line->device.empty() && !line->listen.empty()) {
        *message = "--device and --listen name two lines: give one";
        return ParseResult::Error;
    }
    fxnet::Endpoint endpoint;
    if (!line->listen.empty() && !fxnet::ParseEndpoint(line->listen, true, &endpoint, message)) {
        *message = "--listen " + *message;
        return ParseResult::Error;
    }
    line->replay = p.value("replay").toStdString();
    // A replay answers as the captured controller: what the capture lacks is
    // zero, not this model's power-on values, unless a model is asked for.
    if (!line->replay.empty() && !p.isSet("model"))
        o.model = nullptr;
    o.replayTiming = p.isSet("replay-timing");
    if (o.replayTiming && line->replay.empty()) {
        *message = "--replay-timing needs --replay FILE";
        return ParseResult::Error;
    }
    for (const QString &s : p.values("set"))
        line->settings.push_back(s.toStdString());
    return ParseResult::Run;
}

}  // namespace fxsim

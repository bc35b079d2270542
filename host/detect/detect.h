// SPDX-License-Identifier: MIT
// fxhost --detect: which controller is on this line, at what rate, and what
// its system devices say. ENQ at 9600 first, then at the rates a switched
// controller may still hold, each on a quiet line; then the system devices
// through the driver, and only a good reply to one of those reads names a
// controller. It changes nothing in the controller and leaves the line at
// the rate it found.
#ifndef FXHOST_DETECT_DETECT_H
#define FXHOST_DETECT_DETECT_H

#include "host/detect/systemdevices.h"
#include "host/driver/driverlib.h"
#include "host/exchange/exchange.h"
#include "host/exchange/speedswitch.h"

#include <QJsonObject>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <csignal>
#include <functional>

namespace fxhost {

// One read of the system devices through the driver, in one format.
struct SystemRead {
    QString format;  // as DetectFindings::format
    int requests = 0;  // the driver's, sent
    int probes = 0;  // sent to bring the line in step: out of step, no request goes
    int good = 0;  // good replies
};

struct DetectFindings {
    QString line;  // the port or the gateway
    bool tcp = false;
    QVector<RateTry> tried;
    QString failure;  // the line failed, or a gateway refused
    QStringList holders;  // other processes that have the port open: "minicom (PID 812)"
    int baud = 0;  // the rate ENQ was acknowledged at; 0: it never was
    // "7E1" or "8N1": the port's own, in which the first read worked; empty
    // over TCP, where the gateway sets it.
    QString format;
    QVector<SystemRead> reads;  // once ENQ was acknowledged
    SystemValues values;
    // The answer time from now on: the largest of the one given (or the
    // default), the watchdog D8000 when it is plausible, and the round trips
    // measured on a line in step.
    int answerMs = 0;
    qint64 longestRoundTripUs = 0;
    bool watchdogAdopted = false;  // D8000 counted among them
    int latencyTimerMs = -1;  // the USB adapter's latency timer; -1 where none is known
    // A lone ACK to ENQ is one byte, which noise or an echo gives as well: a
    // controller is there only when a read was answered well.
    bool Answered() const
    {
        return std::any_of(reads.cbegin(), reads.cend(),
                           [](const SystemRead &r) { return r.good > 0; });
    }
};

// Changes the line's character format (serial lines only); *took is the
// one the port took.
using Reformat = std::function<bool(const LineSettings &, LineSettings *took, QString *)>;

class Detector {
public:
    Detector(const DriverApi &api, ExchangeLoop &loop, SpeedControl &speed, Clock &clock,
             const volatile std::sig_atomic_t *stop)
        : api_(api), loop_(loop), speed_(speed), clock_(clock), stop_(stop)
    {
    }
    // `line` is the port's settings as it took them (over TCP, those given);
    // `reformat` is empty over TCP.
    DetectFindings Run(const QString &name, const LineSettings &line, const Reformat &reformat);

private:
    bool ReadSystemDevices(SystemValues *values, SystemRead *read, QString *error);
    void SettleAnswerTime(DetectFindings *f);

    const DriverApi &api_;
    ExchangeLoop &loop_;
    SpeedControl &speed_;
    Clock &clock_;
    const volatile std::sig_atomic_t *stop_;
};

// A watchdog time the answer time may take: 0 stops no scan, and one beyond
// this nobody waits for.
bool PlausibleWatchdogMs(int ms);

// The processes other than this one that have `path` open, from /proc.
QStringList ProcessesHolding(const QString &path);

// What was tried and found, for a person: one line each.
QStringList DetectReport(const DetectFindings &f);
// The same as one JSON object.
QJsonObject DetectObject(const DetectFindings &f);
// "FX3U/FX3UC 3.10, scan 1.2 ms", for the live table's title.
QString DetectTitle(const DetectFindings &f);

}  // namespace fxhost

#endif

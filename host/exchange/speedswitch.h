// SPDX-License-Identifier: MIT
// The programming port's speed switch. The port starts at 9600 baud; asked
// with STX 'A' code ETX and its checksum (after an ENQ it answered), it
// acknowledges and goes on at the new rate until the controller restarts.
#ifndef FXHOST_SPEEDSWITCH_H
#define FXHOST_SPEEDSWITCH_H

#include "host/exchange/exchange.h"
#include "host/line/clock.h"
#include "host/line/frameobserver.h"
#include "host/line/speedcodes.h"
#include "host/line/transport.h"

#include <QString>
#include <QVector>

namespace fxhost {

// ENQ is sent this many times at most before the switch frame.
constexpr int kEnquiryTries = 3;

enum class SwitchResult {
    Switched,  // acknowledged; the port runs at the new rate
    Refused,  // NAK: the controller does not take that rate
    NotAnswered,  // no ACK to ENQ, or no answer to the switch frame
};

struct SpeedSettings {
    int baud = 0;  // the rate to switch to
    int giveUpsBeforeFallback = 3;  // exchanges given up in a row at the new rate
    int replyTimeoutMs = 0;  // 0: derived from the line at 9600 and the answer time
};

// One ENQ of a probe: the rate it went out at (0: the line's own, as behind
// a gateway), what came back and how long after it was sent.
struct RateTry {
    int baud = 0;
    QByteArray answer;  // a lone ACK when it was answered
    qint64 roundTripUs = 0;
    bool Answered() const { return answer.size() == 1 && answer.at(0) == '\x06'; }
};

// Switches the line at start and keeps it usable: when the link is given up
// at the new rate for some exchanges in a row (the controller may have
// restarted, at 9600), it returns to 9600 and switches again. Not
// thread-safe: it runs on the exchange thread, between steps.
class SpeedControl {
public:
    // `line` is the character format at 9600. It sends on the loop's line.
    SpeedControl(ExchangeLoop &loop, Clock &clock, const LineSettings &line,
                 const SpeedSettings &settings, FrameObserver *observer = nullptr);

    // The switch at start. What happened, in one line.
    QString Start();
    // After every step: a line when the rate was changed or a switch was
    // tried and came out differently from the last one; empty otherwise.
    QString After(const StepResult &step);
    int Baud() const { return baud_; }
    // ENQ at each of the rates in turn, until one is answered with ACK: the
    // rate the controller runs at, where the line is left; 0 when none
    // answered, with the line back at 9600. A rate of 0 leaves the line's
    // rate as it is (a gateway's). Each ENQ is told in `tries` when given.
    int Probe(const QVector<int> &rates, QString *error, QVector<RateTry> *tries = nullptr);

private:
    bool SetBaud(int baud, QString *error);
    bool Enquire(int tries, QString *error);
    QVector<int> RatesToProbe() const;
    char Contact(QString *error, RateTry *told = nullptr);
    SwitchResult Switch(QString *error);
    SwitchResult SwitchOnce(QString *error);
    QString Recover(int fromBaud);
    QString Reopened(int baud);
    QString Once(const QString &note);

    TrackedLine &line_;
    ExchangeLoop &loop_;
    Clock &clock_;
    LineSettings format_;
    SpeedSettings settings_;
    FrameObserver *observer_;
    int baud_ = kStartBaud;
    int givenUpInARow_ = 0;
    bool refused_ = false;  // a NAK is final: the rate is not tried again
    QString lastNote_;
};

}  // namespace fxhost

#endif

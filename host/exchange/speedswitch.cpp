// SPDX-License-Identifier: MIT
#include "host/exchange/speedswitch.h"

#include "host/line/frameobserver.h"
#include "host/line/linechars.h"

namespace fxhost {

SpeedControl::SpeedControl(ExchangeLoop &loop, Clock &clock, const LineSettings &line,
                           const SpeedSettings &settings, FrameObserver *observer)
    : line_(loop.Line()), loop_(loop), clock_(clock), format_(line), settings_(settings),
      observer_(observer)
{
    format_.baud = kStartBaud;
    if (settings_.replyTimeoutMs <= 0)
        settings_.replyTimeoutMs = DefaultReplyTimeoutMs(format_, 1, 1, loop.Timing().answerMs);
}

bool SpeedControl::SetBaud(int baud, QString *error)
{
    if (!line_.SetBaud(baud, error))
        return false;
    if (observer_ && baud != baud_)
        observer_->RateChanged(clock_.NowUs(), baud);
    baud_ = baud;
    loop_.SetBaud(baud);
    return true;
}

// ENQ as the first contact at the rate the port has now: an ACK tells that
// a controller listens, not that the line is in step.
char SpeedControl::Contact(QString *error, RateTry *told)
{
    QByteArray got;
    qint64 roundTripUs = 0;
    if (!loop_.FirstContact(settings_.replyTimeoutMs, &got, &roundTripUs, error))
        return 0;
    if (told) {
        told->answer = got;
        told->roundTripUs = roundTripUs;
    }
    return got.size() == 1 && got[0] == kAck ? kAck : 0;
}

// ENQ until it is answered with ACK, at the rate the port has now.
bool SpeedControl::Enquire(int tries, QString *error)
{
    for (int i = 0; i < tries && error->isEmpty() && !loop_.Stopped(); ++i) {
        if (Contact(error) == kAck)
            return true;
    }
    return false;
}

// The rate asked for first, then the others a switched port may hold.
QVector<int> SpeedControl::RatesToProbe() const
{
    QVector<int> rates {settings_.baud};
    for (int rate : SwitchedRates()) {
        if (rate != settings_.baud)
            rates << rate;
    }
    return rates;
}

int SpeedControl::Probe(const QVector<int> &rates, QString *error, QVector<RateTry> *tries)
{
    for (int rate : rates) {
        if (loop_.Stopped())
            break;
        if (rate != 0 && !SetBaud(rate, error))
            break;
        RateTry t;
        t.baud = rate;
        const char answer = Contact(error, &t);
        if (tries)
            tries->append(t);
        if (answer == kAck)
            return rate != 0 ? rate : baud_;
        if (!error->isEmpty())
            break;
    }
    if (!rates.contains(0))
        SetBaud(kStartBaud, error);
    return 0;
}

// The switch starts the rate afresh: a device opened again before it or
// while it went on (at 9600, where the switch starts) needs none of its own.
SwitchResult SpeedControl::Switch(QString *error)
{
    const SwitchResult r = SwitchOnce(error);
    line_.TakeReopened();
    return r;
}

SwitchResult SpeedControl::SwitchOnce(QString *error)
{
    if (!SetBaud(kStartBaud, error) || !Enquire(kEnquiryTries, error))
        return SwitchResult::NotAnswered;
    // The switch frame goes out on a line in step, and only an answer that
    // can be nothing else's is taken.
    const QByteArray frame = SpeedSwitchFrame(SpeedCodeOf(settings_.baud));
    QByteArray got;
    qint64 roundTripUs = 0;
    if (!loop_.ExchangeOwn(frame, 1, settings_.replyTimeoutMs, "the speed switch", &got,
                           &roundTripUs, error))
        return SwitchResult::NotAnswered;
    const char answer = got.size() == 1 ? got[0] : 0;
    if (answer == kNak)
        return SwitchResult::Refused;
    // The request went out whole at 9600 before the ACK came: the port can
    // change its rate now.
    if (answer != kAck || !SetBaud(settings_.baud, error))
        return SwitchResult::NotAnswered;
    return SwitchResult::Switched;
}

// Says a thing once: the same outcome again is not news.
QString SpeedControl::Once(const QString &note)
{
    if (note == lastNote_)
        return QString();
    lastNote_ = note;
    return note;
}

QString SpeedControl::Start()
{
    QString error;
    const SwitchResult r = Switch(&error);
    const QString rate = QString::number(settings_.baud);
    // Not at 9600: an earlier run may have switched it, and it keeps that
    // rate until it restarts.
    const int found = r == SwitchResult::NotAnswered ? Probe(RatesToProbe(), &error) : 0;
    QString note;
    if (r == SwitchResult::Switched)
        note = QStringLiteral("line speed: switched to %1 baud").arg(rate);
    else if (r == SwitchResult::Refused)
        note =
            QStringLiteral("line speed: the controller refused %1 baud; staying at 9600").arg(rate);
    else if (found == settings_.baud)
        note = QStringLiteral("line speed: the controller already runs at %1 baud").arg(rate);
    else if (found != 0)
        note = QStringLiteral("line speed: the controller runs at %1 baud, switched earlier; "
                              "staying there")
                   .arg(found);
    else
        note = QStringLiteral("line speed: the switch to %1 baud was not answered; staying at 9600")
                   .arg(rate);
    refused_ = r == SwitchResult::Refused;
    if (!error.isEmpty())
        note += QStringLiteral(" (%1)").arg(error);
    return Once(note);
}

// Back to 9600 and the switch again. When that is not answered either, the
// controller may never have restarted and still run at the new rate, with
// the fault on the line: one ENQ there tells.
QString SpeedControl::Recover(int fromBaud)
{
    QString error;
    const SwitchResult r = Switch(&error);
    const QString rate = QString::number(settings_.baud);
    QString outcome;
    if (r == SwitchResult::Switched) {
        outcome = QStringLiteral("switched to %1 baud again").arg(rate);
    } else if (r == SwitchResult::Refused) {
        refused_ = true;
        outcome = QStringLiteral("the controller refused %1 baud; staying at 9600").arg(rate);
    } else if (Probe({settings_.baud}, &error) != 0) {
        outcome =
            QStringLiteral("the controller still answers at %1 baud; staying there").arg(rate);
    } else {
        outcome =
            QStringLiteral("the switch to %1 baud was not answered; staying at 9600").arg(rate);
    }
    if (!error.isEmpty())
        outcome += QStringLiteral(" (%1)").arg(error);
    const int n = settings_.giveUpsBeforeFallback;
    const QString note = QStringLiteral("line speed: %1 given up at %2 baud; %3")
                             .arg(n == 1 ? QStringLiteral("an exchange")
                                         : QStringLiteral("%1 exchanges in a row").arg(n))
                             .arg(fromBaud)
                             .arg(outcome);
    // A change of rate is always news; the same failed attempt again is not.
    if (r == SwitchResult::Switched || baud_ != fromBaud)
        lastNote_.clear();
    return Once(note);
}

// The device came back at the rate it was first opened at: the switch is
// made again, as at the start.
QString SpeedControl::Reopened(int baud)
{
    baud_ = baud;
    givenUpInARow_ = 0;
    if (settings_.baud == 0 || refused_ || settings_.baud == baud)
        return QString();
    QString error;
    const SwitchResult r = Switch(&error);
    const QString rate = QString::number(settings_.baud);
    QString outcome =
        r == SwitchResult::Switched ? QStringLiteral("switched to %1 baud again").arg(rate)
        : r == SwitchResult::Refused
            ? QStringLiteral("the controller refused %1 baud; staying at %2").arg(rate).arg(baud)
            : QStringLiteral("the switch to %1 baud was not answered; staying at %2")
                  .arg(rate)
                  .arg(baud);
    refused_ = r == SwitchResult::Refused;
    if (!error.isEmpty())
        outcome += QStringLiteral(" (%1)").arg(error);
    lastNote_.clear();
    return Once(QStringLiteral("line speed: the device was opened again; %1").arg(outcome));
}

QString SpeedControl::After(const StepResult &step)
{
    if (step.reopenedBaud != 0)
        return Reopened(step.reopenedBaud);
    if (step.kind != StepResult::Exchanged || !step.finished)
        return QString();
    if (step.code < FX3U_RESULT_BAD_REPLY) {
        givenUpInARow_ = 0;
        return QString();
    }
    if (++givenUpInARow_ < settings_.giveUpsBeforeFallback || refused_)
        return QString();
    givenUpInARow_ = 0;
    return Recover(baud_);
}

}  // namespace fxhost

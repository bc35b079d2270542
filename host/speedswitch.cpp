#include "host/speedswitch.h"

#include "host/linechars.h"
#include "host/trace.h"

namespace fxhost {
namespace {

struct SpeedCode {
    int baud;
    char code;
};

const SpeedCode kSpeedCodes[] = {{19200, '1'}, {38400, '2'}, {57600, '3'}, {115200, '5'}};

// The first ACK or NAK within the time-out, or 0.
char AnswerWithin(Transport &transport, Clock &clock, int timeoutMs, QByteArray *got,
                  QString *error)
{
    const qint64 deadline = clock.NowUs() + qint64(timeoutMs) * 1000;
    for (;;) {
        for (char c : *got) {
            if (c == kAck || c == kNak)
                return c;
        }
        const qint64 left = deadline - clock.NowUs();
        if (left <= 0 || !transport.Receive(got, 64, left, error))
            return 0;
    }
}

}  // namespace

char SpeedCodeOf(int baud)
{
    for (const SpeedCode &s : kSpeedCodes) {
        if (s.baud == baud)
            return s.code;
    }
    return 0;
}

QByteArray SpeedSwitchFrame(char code)
{
    QByteArray frame;
    frame += kStx;
    frame += 'A';
    frame += code;
    frame += kEtx;
    const unsigned sum = (unsigned('A') + unsigned(uchar(code)) + unsigned(kEtx)) & 0xFF;
    frame += QByteArray::number(sum, 16).rightJustified(2, '0').toUpper();
    return frame;
}

SpeedControl::SpeedControl(Transport &transport, ExchangeLoop &loop, Clock &clock,
                           const LineSettings &line, const SpeedSettings &settings,
                           FrameTrace *trace)
    : transport_(transport), loop_(loop), clock_(clock), line_(line), settings_(settings),
      trace_(trace)
{
    line_.baud = kStartBaud;
    if (settings_.replyTimeoutMs <= 0)
        settings_.replyTimeoutMs = DefaultReplyTimeoutMs(line_, 1, 1);
}

bool SpeedControl::SetBaud(int baud, QString *error)
{
    if (!transport_.SetBaud(baud, error))
        return false;
    baud_ = baud;
    loop_.SetBaud(baud);
    return true;
}

// ENQ until it is answered with ACK, at the rate the port has now.
bool SpeedControl::Enquire(int tries, QString *error)
{
    for (int i = 0; i < tries && error->isEmpty(); ++i) {
        if (!SendOnClearedLine(transport_, clock_, trace_, QByteArray(1, kEnq), error))
            return false;
        QByteArray got;
        const char answer = AnswerWithin(transport_, clock_, settings_.replyTimeoutMs, &got, error);
        if (trace_)
            trace_->Noted(clock_.NowUs(), got, QStringLiteral("answer to ENQ"));
        if (answer == kAck)
            return true;
    }
    return false;
}

SwitchResult SpeedControl::Switch(QString *error)
{
    if (!SetBaud(kStartBaud, error) || !Enquire(kEnquiryTries, error))
        return SwitchResult::NotAnswered;
    const QByteArray frame = SpeedSwitchFrame(SpeedCodeOf(settings_.baud));
    if (!SendOnClearedLine(transport_, clock_, trace_, frame, error))
        return SwitchResult::NotAnswered;
    QByteArray got;
    const char answer = AnswerWithin(transport_, clock_, settings_.replyTimeoutMs, &got, error);
    if (trace_)
        trace_->Noted(clock_.NowUs(), got, QStringLiteral("answer to the speed switch"));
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
    QString note;
    if (r == SwitchResult::Switched)
        note = QStringLiteral("line speed: switched to %1 baud").arg(rate);
    else if (r == SwitchResult::Refused)
        note =
            QStringLiteral("line speed: the controller refused %1 baud; staying at 9600").arg(rate);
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
    } else if (SetBaud(settings_.baud, &error) && Enquire(1, &error)) {
        outcome =
            QStringLiteral("the controller still answers at %1 baud; staying there").arg(rate);
    } else {
        SetBaud(kStartBaud, &error);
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

QString SpeedControl::After(const StepResult &step)
{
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

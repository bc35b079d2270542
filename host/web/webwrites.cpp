// SPDX-License-Identifier: MIT
#include "host/web/webwrites.h"

#include "host/driver/completion.h"
#include "host/input/variables.h"
#include "host/views/scriptoutput.h"

#include <QJsonDocument>

#include <chrono>
#include <cmath>

namespace fxhost {
namespace {

QJsonObject ErrorBody(const QString &error)
{
    return {{QStringLiteral("error"), error}};
}

int StatusOf(WriteOutcome outcome)
{
    switch (outcome) {
    case WriteOutcome::Finished:
        return 200;
    case WriteOutcome::GivenUp:
        return 502;  // the controller did not confirm it
    case WriteOutcome::Refused:
        return 400;
    default:
        return 503;
    }
}

}  // namespace

bool ParseWriteRequest(const QByteArray &body, WriteText *write, QString *error)
{
    QJsonParseError parse {};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
    const QJsonValue device = doc.object().value(QStringLiteral("device"));
    const QJsonValue value = doc.object().value(QStringLiteral("value"));
    if (parse.error != QJsonParseError::NoError || !doc.isObject() || !device.isString()) {
        *error = QStringLiteral("a write is {\"device\":\"D100\",\"value\":1234}");
        return false;
    }
    QString valueText;
    if (value.isDouble()) {
        const double v = value.toDouble();
        // Integers only, and only those a double holds exactly.
        if (v != std::floor(v) || std::fabs(v) > 9007199254740992.0) {
            *error = QStringLiteral("the value must be a whole number");
            return false;
        }
        valueText = QString::number(qint64(v));
    } else if (value.isString()) {
        valueText = value.toString();
    } else {
        *error = QStringLiteral("a write needs a value");
        return false;
    }
    return ParseWriteText(device.toString() + QLatin1Char('=') + valueText, write, error);
}

void WebWrites::Answer(Pending &p, int httpStatus, const QJsonObject &body)
{
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.answered)
        return;
    p.answered = true;
    p.answer = {httpStatus, body};
    p.done.notify_all();
}

WebWriteAnswer WebWrites::Submit(const QByteArray &body, int waitMs)
{
    auto p = std::make_shared<Pending>();
    QString error;
    if (!ParseWriteRequest(body, &p->job.write, &error))
        return {400, ErrorBody(error)};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            return {503, ErrorBody(QStringLiteral("the run is ending"))};
        if (int(queue_.size()) >= kMaxQueued)
            return {503, ErrorBody(QStringLiteral("too many writes waiting"))};
        queue_.push_back(p);
    }
    std::unique_lock<std::mutex> lock(p->mutex);
    if (!p->done.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return p->answered; })) {
        QJsonObject pending = WriteObject(p->job, WriteOutcome::NotSent);
        pending.insert(QStringLiteral("outcome"), QStringLiteral("pending"));
        return {504, pending};
    }
    return p->answer;
}

void WebWrites::Start(const std::shared_ptr<Pending> &p)
{
    const DeviceText &d = p->job.write.device;
    const QString message = ResolveDevice(api_, d, language_, &p->job.number);
    if (!message.isEmpty()) {
        Answer(*p, 400, ErrorBody(QStringLiteral("%1: %2").arg(d.text, message)));
        return;
    }
    if (!QueueWrite(api_, p->job)) {
        Count(WriteOutcome::Refused);
        Answer(*p, StatusOf(WriteOutcome::Refused), WriteObject(p->job, WriteOutcome::Refused));
        return;
    }
    out_ = p;
}

void WebWrites::CountOutcomes(qint64 (&counts)[kWriteOutcomes]) const
{
    for (int i = 0; i < kWriteOutcomes; ++i)
        counts[i] = outcomes_[i].load();
}

void WebWrites::Serve()
{
    if (out_) {
        // In the live view only this write calls back: cyclic reads do not.
        const QVector<Completion> done = TakeCompletions();
        if (done.isEmpty())
            return;
        const WriteOutcome outcome = OutcomeOfStatus(done.last().status);
        Count(outcome);
        Answer(*out_, StatusOf(outcome), WriteObject(out_->job, outcome));
        out_.reset();
    }
    std::shared_ptr<Pending> next;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty())
            return;
        next = queue_.front();
        queue_.pop_front();
    }
    Start(next);
}

void WebWrites::Close()
{
    std::deque<std::shared_ptr<Pending>> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        left.swap(queue_);
    }
    if (out_)
        left.push_back(out_);
    for (const auto &p : left)
        Answer(*p, 503, WriteObject(p->job, WriteOutcome::Interrupted));
}

}  // namespace fxhost

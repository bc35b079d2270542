// SPDX-License-Identifier: MIT
#include "host/mqtt/jsonencoding.h"

#include "host/views/scriptoutput.h"
#include "host/views/valuerows.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace fxhost {
namespace {

// Builds the JSON payloads for values, link state and write results, and pairs each with its topic
// under one common base. The object builders are free functions, so the id journal can store a
// result with ResultObject and get it back with ResultFromObject; the two must agree on keys and
// on what null means. Whatever is absent goes out as null, such as a negative time or an empty
// text.
QJsonValue TimeOf(qint64 epochUs)
{
    return epochUs < 0 ? QJsonValue() : QJsonValue(IsoUtc(epochUs));
}

QJsonValue TextOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QByteArray Compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace

QString QualityName(VarState state)
{
    switch (state) {
    case VarState::Ok:
        return QStringLiteral("good");
    case VarState::NotCurrent:
        return QStringLiteral("not current");
    case VarState::GivenUp:
        return QStringLiteral("given up");
    case VarState::Pending:
        return QStringLiteral("pending");
    case VarState::NotReadable:
        return QStringLiteral("not readable");
    }
    // Reached only by a state that has no case above.
    return QString();
}

QString QualityReason(VarState state)
{
    switch (state) {
    case VarState::Ok:
        return QString();
    case VarState::NotCurrent:
        return QStringLiteral("no good read for longer than two passes and the time-out; "
                              "the value is that of the last good read");
    case VarState::GivenUp:
        return QStringLiteral("its last read was given up");
    case VarState::Pending:
        return QStringLiteral("not read yet");
    case VarState::NotReadable:
        return QStringLiteral("the controller does not answer reads of it");
    }
    return QString();
}

QJsonObject ValueObject(const ValueReport &r)
{
    QJsonValue value;
    // Value stays null unless there are raw values and ShowsValues agrees for this state and read
    // time; quality and reason are sent either way.
    if (!r.values.isEmpty() && ShowsValues(r.state, r.readEpochUs)) {
        const QVector<qint64> elements = ElementValues(*r.variable, r.values);
        // A bare number needs both one decoded element and a declared count of 1. A variable
        // declared with more stays an array even if only one element comes out, so its readers see
        // one shape.
        if (elements.size() == 1 && r.variable->device.count == 1) {
            value = double(elements.first());
        } else {
            QJsonArray list;
            for (qint64 e : elements)
                list.append(double(e));
            value = list;
        }
    }
    return {{QStringLiteral("value"), value},
            {QStringLiteral("quality"), QualityName(r.state)},
            {QStringLiteral("ts"), TimeOf(r.readEpochUs)},
            {QStringLiteral("reason"), TextOrNull(QualityReason(r.state))}};
}

QJsonObject LinkObject(const LinkReport &r)
{
    return {{QStringLiteral("state"), LinkName(r.state)},
            {QStringLiteral("lastGoodReply"), TimeOf(r.lastGoodEpochUs)},
            {QStringLiteral("baud"), r.baud}};
}

QJsonObject ResultObject(const WriteResult &r)
{
    return {
        {QStringLiteral("id"), r.id},
        {QStringLiteral("device"), TextOrNull(r.device)},
        {QStringLiteral("value"), r.value},
        {QStringLiteral("outcome"), r.outcome},
        {QStringLiteral("reason"), TextOrNull(r.reason)},
        {QStringLiteral("readBack"), r.hasReadBack ? QJsonValue(double(r.readBack)) : QJsonValue()},
        {QStringLiteral("ts"), IsoUtc(r.epochUs)}};
}

// Outcome and a valid time are required, which also turns away the empty object that a torn
// journal line parses to. On false *r is left as it was; other missing fields become empty.
bool ResultFromObject(const QJsonObject &o, WriteResult *r)
{
    const QString outcome = o.value(QStringLiteral("outcome")).toString();
    const QDateTime ts = QDateTime::fromString(o.value(QStringLiteral("ts")).toString(),
                                               Qt::ISODateWithMs);
    if (outcome.isEmpty() || !ts.isValid())
        return false;
    *r = WriteResult {};
    r->id = o.value(QStringLiteral("id"));
    r->device = o.value(QStringLiteral("device")).toString();
    r->value = o.value(QStringLiteral("value"));
    r->outcome = outcome;
    r->reason = o.value(QStringLiteral("reason")).toString();
    const QJsonValue readBack = o.value(QStringLiteral("readBack"));
    // Null is not a number, so a result without a read-back stays apart from one that read back 0.
    r->hasReadBack = readBack.isDouble();
    r->readBack = qint64(readBack.toDouble());
    // QDateTime counts milliseconds and epochUs microseconds: 250 ms becomes 250000.
    r->epochUs = ts.toMSecsSinceEpoch() * 1000;
    return true;
}

JsonEncoding::JsonEncoding(const QString &prefix, const QString &id)
    : base_((prefix + QLatin1Char('/') + id + QLatin1Char('/')).toUtf8())
{
}

MqttMessage JsonEncoding::Value(const ValueReport &r) const
{
    // With the base "fx/line3/" the variable D100 goes to "fx/line3/values/D100".
    return {base_ + "values/" + r.variable->device.text.toUtf8(), Compact(ValueObject(r)), true};
}

MqttMessage JsonEncoding::Link(const LinkReport &r) const
{
    return {base_ + "link", Compact(LinkObject(r)), true};
}

MqttMessage JsonEncoding::Result(const WriteResult &r) const
{
    // Not retained: a subscriber that comes later must not take an old result for a new one.
    return {base_ + "write/result", Compact(ResultObject(r)), false};
}

MqttMessage JsonEncoding::Online() const
{
    return {base_ + "status", QByteArrayLiteral("online"), true};
}

MqttMessage JsonEncoding::Will() const
{
    // Same topic as Online and retained too, so the broker's copy of "online" is replaced when the
    // Will goes out.
    return {base_ + "status", QByteArrayLiteral("offline"), true};
}

QByteArray JsonEncoding::CommandTopic() const
{
    return base_ + "write";
}

}  // namespace fxhost

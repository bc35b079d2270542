// SPDX-License-Identifier: MIT
#include "host/mqtt/commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace fxhost {
namespace {

// Turns the JSON bytes of one write command into a WriteCommand, or into a reason for refusing it.
// ParseCommand goes from the id to the device to the value, stops at the first step that fails and
// leaves in the command what the earlier steps stored. Device and value are then joined into one
// write text, on which ParseWriteText has the last word.
constexpr int kMaxIdLength = 128;
// Integers only, and only those a double holds exactly.
constexpr double kLargestExact = 9007199254740992.0;

bool ReadId(const QJsonObject &o, WriteCommand *c, QString *error)
{
    const QJsonValue id = o.value(QStringLiteral("id"));
    const bool number = id.isDouble() && std::isfinite(id.toDouble());
    if (!(id.isString() && !id.toString().isEmpty() && id.toString().size() <= kMaxIdLength)
        && !number) {
        *error = QStringLiteral("a command needs an id: a string of 1 to %1 characters or a "
                                "number")
                     .arg(kMaxIdLength);
        return false;
    }
    c->id = id;
    // The array is there because a JSON document has an array or an object at its top. The quotes
    // keep the types apart: the string "1" gives ["1"] and the number 1 gives [1], so neither
    // passes for a repeat of the other.
    c->idKey = QString::fromUtf8(QJsonDocument(QJsonArray {id}).toJson(QJsonDocument::Compact));
    return true;
}

bool ValueText(const QJsonValue &value, QString *text, QString *error)
{
    if (value.isString()) {
        *text = value.toString();
        return true;
    }
    if (!value.isDouble()) {
        *error = QStringLiteral("a command needs a value, a number or a string");
        return false;
    }
    const double v = value.toDouble();
    // 1234 passes, 12.5 does not. The bound, 2^53, also keeps the cast to qint64 below in range.
    if (v != std::floor(v) || std::fabs(v) > kLargestExact) {
        *error = QStringLiteral("the value must be a whole number");
        return false;
    }
    *text = QString::number(qint64(v));
    return true;
}

}  // namespace

bool ParseCommand(const QByteArray &payload, WriteCommand *command, QString *error)
{
    *command = WriteCommand {};
    QJsonParseError parse {};
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral(
            "a command is a JSON object {\"id\":\"a1\",\"device\":\"D100\",\"value\":1234}");
        return false;
    }
    const QJsonObject o = doc.object();
    if (!ReadId(o, command, error))
        return false;
    const QJsonValue device = o.value(QStringLiteral("device"));
    if (!device.isString()) {
        *error = QStringLiteral("a command needs a device, e.g. \"D100\"");
        return false;
    }
    // Both are stored before the value is checked, so that a refusal can still name them.
    command->deviceText = device.toString();
    command->value = o.value(QStringLiteral("value"));
    QString valueText;
    if (!ValueText(command->value, &valueText, error))
        return false;
    return ParseWriteText(command->deviceText + QLatin1Char('=') + valueText, &command->write,
                          error);
}

}  // namespace fxhost

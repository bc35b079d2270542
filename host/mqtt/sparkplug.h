// SPDX-License-Identifier: MIT
// Sparkplug B payloads (spBv1.0): the messages of its protocol-buffers
// schema that an edge node sends and the commands it takes, with their field
// numbers, encoded and decoded by hand on protowire. Data sets, templates
// and metadata are not sent; the decoder passes over them.
#ifndef FXHOST_SPARKPLUG_H
#define FXHOST_SPARKPLUG_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

namespace fxhost {
namespace sparkplug {

// The schema's data types, by their numbers on the wire.
enum class DataType : quint32 {
    Unknown = 0,
    Int8 = 1,
    Int16 = 2,
    Int32 = 3,
    Int64 = 4,
    UInt8 = 5,
    UInt16 = 6,
    UInt32 = 7,
    UInt64 = 8,
    Float = 9,
    Double = 10,
    Boolean = 11,
    String = 12,
    DateTime = 13,
    Text = 14,
    UUID = 15,
    DataSet = 16,
    Bytes = 17,
    File = 18,
    Template = 19,
    PropertySet = 20,
    PropertySetList = 21,
};

// One member of a value oneof. Int is the schema's 32-bit unsigned field,
// which also carries Int8/Int16/Int32 in two's complement over 32 bits; Long
// carries the 64-bit types and DateTime.
struct Value {
    enum class Kind { None, Int, Long, Float, Double, Boolean, String, Bytes };
    Kind kind = Kind::None;
    quint64 integer = 0;  // Int, Long, Boolean
    double real = 0;  // Float, Double
    QByteArray bytes;  // String (UTF-8), Bytes

    // The oneof member of a whole number of the data type, as the type
    // carries it; None for a type that is not a whole number or Boolean.
    static Value OfNumber(DataType type, qint64 number);
    static Value OfString(const QString &text);
    // The number read as the data type; false when the member does not fit
    // the type or the number lies outside its range.
    bool NumberAs(DataType type, qint64 *number) const;
};

bool operator==(const Value &a, const Value &b);

struct Property {
    QString key;
    DataType type = DataType::Unknown;
    bool isNull = false;
    Value value;  // Int, Long, Float, Double, Boolean or String
};

struct Metric {
    QString name;  // empty: not sent
    std::optional<quint64> alias;
    std::optional<quint64> timestamp;  // ms since 1970 UTC
    std::optional<DataType> datatype;
    bool isHistorical = false;
    bool isTransient = false;
    bool isNull = false;
    QVector<Property> properties;  // the PropertySet, keys in order
    Value value;
};

struct Payload {
    std::optional<quint64> timestamp;
    QVector<Metric> metrics;
    std::optional<quint64> seq;
    std::optional<QString> uuid;
    std::optional<QByteArray> body;
};

// Limits for what the decoder takes from outside; a command is small.
struct DecodeLimits {
    int maxBytes = 64 * 1024;
    int maxMetrics = 4096;
    int maxProperties = 64;
};

// Fields in number order, false booleans and absent options left out.
QByteArray EncodePayload(const Payload &payload);

// False with a reason for bytes that are not such a payload: cut short, a
// field of the wrong wire type, longer than the limits. Unknown fields are
// passed over, as protocol buffers do.
bool DecodePayload(const QByteArray &bytes, Payload *payload, QString *error,
                   const DecodeLimits &limits = DecodeLimits());

}  // namespace sparkplug
}  // namespace fxhost

#endif

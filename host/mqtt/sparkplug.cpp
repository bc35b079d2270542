// SPDX-License-Identifier: MIT
#include "host/mqtt/sparkplug.h"

#include "host/mqtt/protowire.h"

#include <cstring>
#include <limits>

namespace fxhost {
namespace sparkplug {
namespace {

using protowire::Field;
using protowire::Reader;
using protowire::WireType;
using protowire::Writer;

// Field numbers of the schema's messages.
namespace payloadField {
// Turns payloads into protocol-buffers bytes and back, and converts whole numbers to and from
// typed values. Encoding builds each nested message in a Writer of its own, because its length
// goes ahead of its bytes in the outer one. Decoding runs from DecodePayload down through metrics,
// property sets and property values, with one Decoding passed along for the limits and the first
// error. Both directions take value field numbers and wire types from kValueFields, while
// kNumberRanges ties data types to their ranges and carriers. A failed decode resets the payload,
// so no half-read one is left.
constexpr quint32 kTimestamp = 1, kMetrics = 2, kSeq = 3, kUuid = 4, kBody = 5;
}
namespace metricField {
constexpr quint32 kName = 1, kAlias = 2, kTimestamp = 3, kDatatype = 4, kHistorical = 5,
                  kTransient = 6, kNull = 7, kMetadata = 8, kProperties = 9;
}
namespace propertySetField {
constexpr quint32 kKeys = 1, kValues = 2;
}
namespace propertyField {
constexpr quint32 kType = 1, kNull = 2;
}

// Where each member of the value oneof sits in a Metric and in a
// PropertyValue, and how it travels.
struct ValueField {
    Value::Kind kind;
    quint32 inMetric;
    quint32 inProperty;  // 0: a property has none
    WireType wire;
};

// Encoder and decoder share these rows, so a change here changes both: a Double is field 13 in a
// metric and field 6 in a property. Kind::None has no row, which is why ValueFieldOf can return
// null.
const ValueField kValueFields[] = {
    {Value::Kind::Int, 10, 3, WireType::Varint},
    {Value::Kind::Long, 11, 4, WireType::Varint},
    {Value::Kind::Float, 12, 5, WireType::Fixed32},
    {Value::Kind::Double, 13, 6, WireType::Fixed64},
    {Value::Kind::Boolean, 14, 7, WireType::Varint},
    {Value::Kind::String, 15, 8, WireType::Bytes},
    {Value::Kind::Bytes, 16, 0, WireType::Bytes},
};

// Members this code neither sends nor reads (data sets, templates, nested
// property sets, extensions): their wire type is still checked.
const quint32 kOtherMetricValues[] = {17, 18, 19};
const quint32 kOtherPropertyValues[] = {9, 10, 11};

const ValueField *ValueFieldOf(Value::Kind kind)
{
    for (const ValueField &f : kValueFields) {
        if (f.kind == kind)
            return &f;
    }
    return nullptr;
}

// The 0 in the Bytes row cannot match a field that was read, since Reader::Next refuses field
// number 0.
const ValueField *ValueFieldAt(quint32 number, bool inProperty)
{
    for (const ValueField &f : kValueFields) {
        if ((inProperty ? f.inProperty : f.inMetric) == number)
            return &f;
    }
    return nullptr;
}

// Narrows to float first, then copies the bits, as reading them through a cast pointer would break
// the aliasing rules. 1.5 gives 0x3FC00000.
quint32 FloatBits(double real)
{
    const float f = float(real);
    quint32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

quint64 DoubleBits(double real)
{
    quint64 bits = 0;
    std::memcpy(&bits, &real, sizeof bits);
    return bits;
}

double FloatOfBits(quint64 bits)
{
    // A Fixed32 field fills the low half alone. Cutting it to 32 bits before the copy makes the
    // result independent of the machine's byte order.
    const quint32 low = quint32(bits);
    float f = 0;
    std::memcpy(&f, &low, sizeof f);
    return f;
}

double DoubleOfBits(quint64 bits)
{
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void WriteValue(Writer *w, const Value &value, bool inProperty)
{
    const ValueField *f = ValueFieldOf(value.kind);
    // A value without a kind, or of kind Bytes in a property, writes nothing at all, not even a
    // tag.
    if (!f || (inProperty && f->inProperty == 0))
        return;
    const quint32 number = inProperty ? f->inProperty : f->inMetric;
    switch (value.kind) {
    case Value::Kind::Int:
        // Cut to 32 bits, so -1 held as 0xFFFFFFFF takes five bytes, not the ten of a 64-bit -1.
        w->Varint(number, quint32(value.integer));
        break;
    case Value::Kind::Long:
        w->Varint(number, value.integer);
        break;
    case Value::Kind::Boolean:
        w->Varint(number, value.integer ? 1 : 0);
        break;
    case Value::Kind::Float:
        w->Fixed32(number, FloatBits(value.real));
        break;
    case Value::Kind::Double:
        w->Fixed64(number, DoubleBits(value.real));
        break;
    case Value::Kind::String:
    case Value::Kind::Bytes:
        w->Bytes(number, value.bytes);
        break;
    case Value::Kind::None:
        break;
    }
}

QByteArray EncodeProperties(const QVector<Property> &properties)
{
    Writer set;
    // Keys and values are two separate lists paired by position, so both loops must run in the
    // same order. A null property still writes a value entry, or the counts would differ and
    // ReadProperties would refuse the set.
    for (const Property &p : properties)
        set.Bytes(propertySetField::kKeys, p.key.toUtf8());
    for (const Property &p : properties) {
        Writer v;
        v.Varint(propertyField::kType, quint32(p.type));
        if (p.isNull)
            v.Varint(propertyField::kNull, 1);
        else
            WriteValue(&v, p.value, true);
        set.Bytes(propertySetField::kValues, v.bytes());
    }
    return set.bytes();
}

QByteArray EncodeMetric(const Metric &m)
{
    Writer w;
    // An empty name is left out, which lets a metric travel with its alias alone.
    if (!m.name.isEmpty())
        w.Bytes(metricField::kName, m.name.toUtf8());
    // Tests whether an alias is present, not its value, so alias 0 is written too. The timestamp
    // and the data type work the same way.
    if (m.alias)
        w.Varint(metricField::kAlias, *m.alias);
    if (m.timestamp)
        w.Varint(metricField::kTimestamp, *m.timestamp);
    if (m.datatype)
        w.Varint(metricField::kDatatype, quint32(*m.datatype));
    if (m.isHistorical)
        w.Varint(metricField::kHistorical, 1);
    if (m.isTransient)
        w.Varint(metricField::kTransient, 1);
    if (m.isNull)
        w.Varint(metricField::kNull, 1);
    if (!m.properties.isEmpty())
        w.Bytes(metricField::kProperties, EncodeProperties(m.properties));
    // A null metric sends the flag in place of a value, even if m.value holds one.
    if (!m.isNull)
        WriteValue(&w, m.value, false);
    return w.bytes();
}

// The decoder's steps share this: the limits and the first reason to refuse.
struct Decoding {
    // A reference to the caller's limits, which must outlive the decoding.
    const DecodeLimits &limits;
    QString error;

    // Returns false so that a caller can refuse and leave in one statement. The first reason
    // stays, because it comes from the innermost step and says most exactly what was wrong.
    bool Refuse(const QString &why)
    {
        if (error.isEmpty())
            error = why;
        return false;
    }
    // Must pass before the field's content is used: Reader fills integer or bytes according to the
    // wire type and leaves the other empty.
    bool Expect(const Field &f, WireType type, const char *what)
    {
        if (f.type == type)
            return true;
        return Refuse(QStringLiteral("%1 (field %2) has wire type %3")
                          .arg(QLatin1String(what))
                          .arg(f.number)
                          .arg(int(f.type)));
    }
};

bool ReadValue(Decoding *d, const Field &f, const ValueField &vf, Value *value)
{
    if (!d->Expect(f, vf.wire, "a value"))
        return false;
    // A later member of the oneof replaces an earlier one whole.
    *value = Value();
    value->kind = vf.kind;
    switch (vf.kind) {
    case Value::Kind::Int:
        // Keeps the low 32 bits, so a negative number sent sign-extended to 64 bits becomes the
        // same value as one sent in 32.
        value->integer = quint32(f.integer);
        break;
    case Value::Kind::Boolean:
        // Any number but 0 becomes 1, so that two true values compare equal.
        value->integer = f.integer ? 1 : 0;
        break;
    case Value::Kind::Float:
        value->real = FloatOfBits(f.integer);
        break;
    case Value::Kind::Double:
        value->real = DoubleOfBits(f.integer);
        break;
    case Value::Kind::String:
    case Value::Kind::Bytes:
        value->bytes = f.bytes;
        break;
    // Long arrives here and keeps all 64 bits.
    default:
        value->integer = f.integer;
        break;
    }
    return true;
}

bool IsOtherValue(quint32 number, bool inProperty)
{
    if (inProperty) {
        for (quint32 n : kOtherPropertyValues) {
            if (n == number)
                return true;
        }
        return false;
    }
    for (quint32 n : kOtherMetricValues) {
        if (n == number)
            return true;
    }
    return false;
}

bool ReadPropertyValue(Decoding *d, const QByteArray &bytes, Property *p)
{
    Reader r(bytes);
    Field f;
    // A type or null flag that comes twice takes the later value. A number that matches none of
    // the tests is passed over, as Next has already moved beyond its bytes.
    while (!r.AtEnd()) {
        if (!r.Next(&f, &d->error))
            return false;
        if (f.number == propertyField::kType || f.number == propertyField::kNull) {
            if (!d->Expect(f, WireType::Varint, "a property's type or null flag"))
                return false;
            if (f.number == propertyField::kType)
                p->type = DataType(quint32(f.integer));
            else
                p->isNull = f.integer != 0;
        } else if (const ValueField *vf = ValueFieldAt(f.number, true)) {
            if (!ReadValue(d, f, *vf, &p->value))
                return false;
        } else if (IsOtherValue(f.number, true)
                   && !d->Expect(f, WireType::Bytes, "a property's value")) {
            return false;
        }
    }
    return true;
}

bool ReadProperties(Decoding *d, const QByteArray &bytes, QVector<Property> *properties)
{
    QVector<QString> keys;
    QVector<Property> values;
    Reader r(bytes);
    Field f;
    while (!r.AtEnd()) {
        if (!r.Next(&f, &d->error))
            return false;
        if (f.number != propertySetField::kKeys && f.number != propertySetField::kValues)
            continue;
        if (!d->Expect(f, WireType::Bytes, "a property set's key or value"))
            return false;
        // Keys and values are counted together, as they may come in any order: a limit of 2 lets
        // four entries in and refuses the fifth. Three keys and one value pass here but fail the
        // comparison of counts below.
        if (keys.size() + values.size() >= 2 * d->limits.maxProperties)
            return d->Refuse(
                QStringLiteral("more than %1 properties").arg(d->limits.maxProperties));
        if (f.number == propertySetField::kKeys) {
            keys.append(QString::fromUtf8(f.bytes));
        } else {
            Property p;
            if (!ReadPropertyValue(d, f.bytes, &p))
                return false;
            values.append(p);
        }
    }
    if (keys.size() != values.size())
        return d->Refuse(QStringLiteral("a property set has %1 keys and %2 values")
                             .arg(keys.size())
                             .arg(values.size()));
    // Pairing waits until the whole set is read, because a value may come before its key. The
    // pairs are added to what the metric already has.
    for (int i = 0; i < keys.size(); ++i) {
        values[i].key = keys.at(i);
        properties->append(values.at(i));
    }
    return true;
}

bool ReadMetricField(Decoding *d, const Field &f, Metric *m)
{
    using namespace metricField;
    // The names are those of metricField, where kTimestamp is 3; in payloadField it is 1. Each of
    // the two functions therefore opens just its own namespace.
    switch (f.number) {
    case kName:
        if (!d->Expect(f, WireType::Bytes, "a metric's name"))
            return false;
        m->name = QString::fromUtf8(f.bytes);
        return true;
    case kAlias:
    case kTimestamp:
    case kDatatype:
    case kHistorical:
    case kTransient:
    case kNull:
        if (!d->Expect(f, WireType::Varint, "a metric's number or flag"))
            return false;
        if (f.number == kAlias)
            m->alias = f.integer;
        else if (f.number == kTimestamp)
            m->timestamp = f.integer;
        else if (f.number == kDatatype)
            m->datatype = DataType(quint32(f.integer));
        else if (f.number == kHistorical)
            m->isHistorical = f.integer != 0;
        else if (f.number == kTransient)
            m->isTransient = f.integer != 0;
        else
            m->isNull = f.integer != 0;
        return true;
    // The wire type is checked, but the metadata itself is not kept.
    case kMetadata:
        return d->Expect(f, WireType::Bytes, "a metric's metadata");
    case kProperties:
        return d->Expect(f, WireType::Bytes, "a metric's properties")
               && ReadProperties(d, f.bytes, &m->properties);
    default:
        break;
    }
    // Value members are looked up in the table shared with the encoder, after the metric's own
    // fields have been ruled out.
    if (const ValueField *vf = ValueFieldAt(f.number, false))
        return ReadValue(d, f, *vf, &m->value);
    if (IsOtherValue(f.number, false))
        return d->Expect(f, WireType::Bytes, "a metric's value");
    // An unknown field number is ignored and not refused, so a message with added fields still
    // decodes.
    return true;
}

bool ReadMetric(Decoding *d, const QByteArray &bytes, Metric *m)
{
    Reader r(bytes);
    Field f;
    while (!r.AtEnd()) {
        // The order matters: f is used only after Next has filled it.
        if (!r.Next(&f, &d->error) || !ReadMetricField(d, f, m))
            return false;
    }
    return true;
}

bool ReadPayloadField(Decoding *d, const Field &f, Payload *p)
{
    using namespace payloadField;
    switch (f.number) {
    case kTimestamp:
    case kSeq:
        if (!d->Expect(f, WireType::Varint, "the payload's timestamp or seq"))
            return false;
        (f.number == kTimestamp ? p->timestamp : p->seq) = f.integer;
        return true;
    case kMetrics: {
        if (!d->Expect(f, WireType::Bytes, "a metric"))
            return false;
        // Checked before the metric is decoded, so one past the limit costs no further work. With
        // a limit of 2 the third metric is refused.
        if (p->metrics.size() >= d->limits.maxMetrics)
            return d->Refuse(QStringLiteral("more than %1 metrics").arg(d->limits.maxMetrics));
        Metric m;
        if (!ReadMetric(d, f.bytes, &m))
            return false;
        p->metrics.append(m);
        return true;
    }
    case kUuid:
    case kBody:
        if (!d->Expect(f, WireType::Bytes, "the payload's uuid or body"))
            return false;
        if (f.number == kUuid)
            p->uuid = QString::fromUtf8(f.bytes);
        else
            p->body = f.bytes;
        return true;
    default:
        break;
    }
    return true;
}

bool InRange(qint64 n, qint64 low, qint64 high)
{
    return n >= low && n <= high;
}

// The whole number a member carries, before the data type's range is
// applied: Int as the signed or unsigned 32 bits the type says.
bool WholeNumber(const Value &v, bool isSigned, qint64 *n)
{
    // The same 32 bits read two ways: 0xFFFFFFFF is -1 for a signed type and 4294967295 for an
    // unsigned one.
    if (v.kind == Value::Kind::Int) {
        *n = isSigned ? qint64(qint32(quint32(v.integer))) : qint64(quint32(v.integer));
        return true;
    }
    if (v.kind == Value::Kind::Long) {
        // An unsigned number above the largest qint64 would turn negative in the cast below. For a
        // signed type those same bits are the negative numbers and are kept.
        if (!isSigned && v.integer > quint64(std::numeric_limits<qint64>::max()))
            return false;
        *n = qint64(v.integer);
        return true;
    }
    return false;
}

struct NumberRange {
    DataType type;
    bool isSigned;
    qint64 low;
    qint64 high;
    // Used by OfNumber to choose the field to send. NumberAs does not compare it, so an Int8 that
    // arrives as a Long is taken if its number is in range.
    Value::Kind carrier;
};

// UInt64 and DateTime end at the largest qint64, because numbers are passed around as qint64.
// Types without a row, such as Boolean, are handled apart or not taken as numbers.
const NumberRange kNumberRanges[] = {
    {DataType::Int8, true, -128, 127, Value::Kind::Int},
    {DataType::Int16, true, -32768, 32767, Value::Kind::Int},
    {DataType::Int32, true, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(),
     Value::Kind::Int},
    {DataType::Int64, true, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
     Value::Kind::Long},
    {DataType::UInt8, false, 0, 255, Value::Kind::Int},
    {DataType::UInt16, false, 0, 65535, Value::Kind::Int},
    {DataType::UInt32, false, 0, std::numeric_limits<quint32>::max(), Value::Kind::Int},
    {DataType::UInt64, false, 0, std::numeric_limits<qint64>::max(), Value::Kind::Long},
    {DataType::DateTime, false, 0, std::numeric_limits<qint64>::max(), Value::Kind::Long},
};

const NumberRange *RangeOf(DataType type)
{
    for (const NumberRange &r : kNumberRanges) {
        if (r.type == type)
            return &r;
    }
    return nullptr;
}

}  // namespace

// Expects a number within the type's range, which is not checked here. An Int8 of -2 is held as
// 4294967294 in an Int, and WholeNumber turns that back into -2. A type with no range leaves the
// value as constructed.
Value Value::OfNumber(DataType type, qint64 number)
{
    Value v;
    if (type == DataType::Boolean) {
        v.kind = Kind::Boolean;
        v.integer = number != 0 ? 1 : 0;
    } else if (const NumberRange *r = RangeOf(type)) {
        v.kind = r->carrier;
        // Signed types below 64 bits travel sign-extended to 32 bits.
        v.integer = r->carrier == Kind::Int ? quint64(quint32(qint32(number))) : quint64(number);
    }
    return v;
}

Value Value::OfString(const QString &text)
{
    Value v;
    v.kind = Kind::String;
    v.bytes = text.toUtf8();
    return v;
}

// Writes *number only on success. A Boolean must come as a Boolean: an Int of 1 is not accepted
// for it.
bool Value::NumberAs(DataType type, qint64 *number) const
{
    if (type == DataType::Boolean) {
        if (kind != Kind::Boolean)
            return false;
        *number = integer ? 1 : 0;
        return true;
    }
    const NumberRange *r = RangeOf(type);
    qint64 n = 0;
    // r is tested first because the calls after it use it. An Int of 254 read as Int8 is refused
    // as out of range, not taken as -2.
    if (!r || !WholeNumber(*this, r->isSigned, &n) || !InRange(n, r->low, r->high))
        return false;
    *number = n;
    return true;
}

bool operator==(const Value &a, const Value &b)
{
    // Compares each member whatever the kind, so a member the kind does not use must be left at
    // its default, as ReadValue does by starting from a fresh Value. A NaN is unequal even to
    // itself.
    return a.kind == b.kind && a.integer == b.integer && a.real == b.real && a.bytes == b.bytes;
}

QByteArray EncodePayload(const Payload &payload)
{
    Writer w;
    if (payload.timestamp)
        w.Varint(payloadField::kTimestamp, *payload.timestamp);
    for (const Metric &m : payload.metrics)
        w.Bytes(payloadField::kMetrics, EncodeMetric(m));
    // Presence decides here as well, so a seq of 0 is sent.
    if (payload.seq)
        w.Varint(payloadField::kSeq, *payload.seq);
    if (payload.uuid)
        w.Bytes(payloadField::kUuid, payload.uuid->toUtf8());
    if (payload.body)
        w.Bytes(payloadField::kBody, *payload.body);
    return w.bytes();
}

bool DecodePayload(const QByteArray &bytes, Payload *payload, QString *error,
                   const DecodeLimits &limits)
{
    Decoding d {limits, QString()};
    *payload = Payload();
    bool ok = true;
    // Checked before any byte is parsed, so an oversized message costs no decoding.
    if (bytes.size() > limits.maxBytes) {
        ok = d.Refuse(QStringLiteral("%1 bytes, more than the %2 taken")
                          .arg(bytes.size())
                          .arg(limits.maxBytes));
    } else {
        // An empty message is at its end at once and decodes to an empty payload.
        Reader r(bytes);
        Field f;
        while (ok && !r.AtEnd())
            ok = r.Next(&f, &d.error) && ReadPayloadField(&d, f, payload);
    }
    // Drops the metrics read before the failure. The error text is set on failure alone, and a
    // null error pointer is allowed.
    if (!ok) {
        *payload = Payload();
        if (error)
            *error = d.error;
    }
    return ok;
}

}  // namespace sparkplug
}  // namespace fxhost

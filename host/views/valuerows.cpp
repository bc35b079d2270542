// SPDX-License-Identifier: MIT
#include "host/views/valuerows.h"

namespace fxhost {
namespace {

// Bit runs up to this long also show as a number, first address lowest.
constexpr int kLongestNumberedRun = 32;

struct StateText {
    VarState state;
    const char *name;
};

const StateText kStateNames[] = {
    {VarState::Pending, "pending"},        {VarState::Ok, "ok"},
    {VarState::GivenUp, "given-up"},       {VarState::NotReadable, "not-readable"},
    {VarState::NotCurrent, "not-current"},
};

// Elements GetRegisterData moves: counters travel as two 16-bit words.
int ElementCount(const Variable &v)
{
    return v.device.shape == Shape::Dword ? 2 * v.device.count : v.device.count;
}

int BytesPerElement(Shape shape)
{
    return shape == Shape::Dword ? 4 : shape == Shape::Word ? 2 : 1;
}

quint32 LittleEndianAt(const QByteArray &bytes, int at, int width)
{
    quint32 v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | quint8(at + i < bytes.size() ? bytes.at(at + i) : 0);
    return v;
}

QString BinaryMsbFirst(quint32 value, int bits)
{
    return QStringLiteral("%1").arg(value, bits, 2, QLatin1Char('0'));
}

QString Hex(quint32 value, int digits)
{
    return QStringLiteral("0x")
           + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

ValueRow BitRow(const Variable &v, const QByteArray &values)
{
    ValueRow row;
    row.name = v.device.text;
    quint32 number = 0;
    for (int i = 0; i < v.device.count; ++i) {
        const bool on = i < values.size() && values.at(i) == 1;
        row.bits += on ? QLatin1Char('1') : QLatin1Char('0');
        if (on && i < kLongestNumberedRun)
            number |= 1u << i;
    }
    if (v.device.count <= kLongestNumberedRun) {
        row.decimal = QString::number(number);
        row.hex = Hex(number, (v.device.count + 3) / 4);
    } else {
        row.decimal = row.hex = QStringLiteral("-");
    }
    return row;
}

ValueRow ElementRow(const Variable &v, const QByteArray &values, int i)
{
    const int width = BytesPerElement(v.device.shape);
    const quint32 raw = LittleEndianAt(values, i * width, width);
    ValueRow row;
    row.name = v.device.area + QString::number(v.device.address.toInt() + i);
    row.decimal = width == 2 ? QString::number(qint16(raw)) : QString::number(qint32(raw));
    row.hex = Hex(raw, 2 * width);
    row.bits = BinaryMsbFirst(raw, 8 * width);
    return row;
}

}  // namespace

QString StateName(VarState state)
{
    for (const StateText &s : kStateNames) {
        if (s.state == state)
            return QLatin1String(s.name);
    }
    return QString();
}

QString LinkName(LinkState link)
{
    switch (link) {
    case LinkState::Connected:
        return QStringLiteral("connected");
    case LinkState::Retrying:
        return QStringLiteral("retrying");
    case LinkState::Lost:
        break;
    }
    return QStringLiteral("lost");
}

bool ShowsValues(VarState state, qint64 readUs)
{
    return state == VarState::Ok || (state == VarState::NotCurrent && readUs >= 0);
}

QByteArray ReadValues(const DriverApi &api, const Variable &v)
{
    QByteArray values;
    api.getRegisterData(v.device.area, v.number, 0, values, ElementCount(v));
    return values;
}

QVector<qint64> ElementValues(const Variable &v, const QByteArray &values)
{
    QVector<qint64> numbers;
    const int width = BytesPerElement(v.device.shape);
    for (int i = 0; i < v.device.count; ++i) {
        const quint32 raw = LittleEndianAt(values, i * width, width);
        if (v.device.shape == Shape::Bit)
            numbers << (raw == 1 ? 1 : 0);
        else
            numbers << (width == 2 ? qint64(qint16(raw)) : qint64(qint32(raw)));
    }
    return numbers;
}

QVector<ValueRow> RowsOf(const Variable &v, const QByteArray &values, VarState state, qint64 readUs)
{
    QVector<ValueRow> rows;
    if (v.device.shape == Shape::Bit) {
        rows.append(BitRow(v, values));
    } else {
        for (int i = 0; i < v.device.count; ++i)
            rows.append(ElementRow(v, values, i));
    }
    for (ValueRow &row : rows) {
        if (!ShowsValues(state, readUs))
            row.decimal = row.hex = row.bits = QStringLiteral("-");
        row.state = StateName(state);
        row.label = v.label;
        row.varState = state;
        row.readUs = readUs;
    }
    return rows;
}

int RowCountOf(const Variable &v)
{
    return v.device.shape == Shape::Bit ? 1 : v.device.count;
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
// The protocol-buffers wire format, as far as Sparkplug B payloads use it:
// varints, 64- and 32-bit fixed fields and length-delimited fields. The
// reader takes bytes from outside, so every length is checked before use.
#ifndef FXHOST_PROTOWIRE_H
#define FXHOST_PROTOWIRE_H

#include <QByteArray>
#include <QString>

namespace fxhost {
namespace protowire {

enum class WireType : quint8 { Varint = 0, Fixed64 = 1, Bytes = 2, Fixed32 = 5 };

// Appends fields to a message, each as a tag (number and wire type) and its
// value.
class Writer {
public:
    void Varint(quint32 number, quint64 value);
    void Fixed64(quint32 number, quint64 value);
    void Fixed32(quint32 number, quint32 value);
    void Bytes(quint32 number, const QByteArray &value);
    const QByteArray &bytes() const { return out_; }

private:
    void Tag(quint32 number, WireType type);
    void RawVarint(quint64 value);
    void RawLittleEndian(quint64 value, int width);
    QByteArray out_;
};

struct Field {
    quint32 number = 0;
    WireType type = WireType::Varint;
    quint64 integer = 0;  // Varint, Fixed64, Fixed32
    QByteArray bytes;  // Bytes
};

// Reads the fields of one message in turn. Refuses a varint longer than ten
// bytes, a length past the end, field number 0 and the group and reserved
// wire types; after a refusal the reader stays at its end.
class Reader {
public:
    explicit Reader(const QByteArray &message) : message_(message) { }
    bool AtEnd() const { return at_ >= message_.size(); }
    bool Next(Field *field, QString *error);

private:
    bool RawVarint(quint64 *value);
    bool RawLittleEndian(int width, quint64 *value);
    bool Fail(const QString &what, QString *error);
    const QByteArray message_;  // implicitly shared: the reader keeps its bytes
    int at_ = 0;
};

}  // namespace protowire
}  // namespace fxhost

#endif

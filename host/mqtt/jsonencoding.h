// SPDX-License-Identifier: MIT
// The plain JSON topics under PREFIX/ID/: values/NAME, link and status
// (retained), write and write/result.
#ifndef FXHOST_JSONENCODING_H
#define FXHOST_JSONENCODING_H

#include "host/mqtt/encoding.h"

#include <QJsonObject>

namespace fxhost {

// The quality of a value in words: good, not current, given up, pending,
// not readable.
QString QualityName(VarState state);
// Why a value is not good, in a sentence; empty when it is.
QString QualityReason(VarState state);

// {"value":1234,"quality":"good","ts":"2027-01-02T01:00:00.250Z","reason":null};
// "value" an array for a variable of more than one element, null while it
// was never read well.
QJsonObject ValueObject(const ValueReport &r);
// {"state":"connected","lastGoodReply":"...","baud":9600}
QJsonObject LinkObject(const LinkReport &r);
// {"id":...,"device":"D100","value":5,"outcome":"finished","reason":null,
//  "readBack":5,"ts":"..."}
QJsonObject ResultObject(const WriteResult &r);
// The result again from its object; false when it is none.
bool ResultFromObject(const QJsonObject &o, WriteResult *r);

class JsonEncoding final : public GatewayEncoding {
public:
    JsonEncoding(const QString &prefix, const QString &id);

    MqttMessage Value(const ValueReport &r) const override;
    MqttMessage Link(const LinkReport &r) const override;
    MqttMessage Result(const WriteResult &r) const override;
    MqttMessage Online() const override;
    MqttMessage Will() const override;
    QByteArray CommandTopic() const override;

private:
    QByteArray base_;  // "fx/line3/"
};

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
// What the tests of the exchange loop play the controller with: replies
// framed here by hand (STX, data, ETX, two upper-case checksum digits), a
// responder that answers any request with a well-formed reply, and a record
// of the completion callbacks, with a fixture that registers it.
#ifndef FX_TESTS_REPLIES_SUPPORT_H
#define FX_TESTS_REPLIES_SUPPORT_H

#include "fx3u_driver.h"
#include "support/driver_fixture.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace fxtest {

// "02 45 30" -> the bytes 0x02 0x45 0x30.
inline QByteArray Hex(const char *spaced)
{
    QByteArray out;
    const char *p = spaced;
    while (*p) {
        char *end = nullptr;
        const long v = std::strtol(p, &end, 16);
        if (end == p)
            break;
        out.append(static_cast<char>(v));
        p = end;
    }
    return out;
}

// The bytes as "02 45 30", for readable failures.
inline std::string Spaced(const QByteArray &bytes)
{
    std::string out;
    char digits[4];
    for (int i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(bytes.at(i)));
        if (i)
            out += ' ';
        out += digits;
    }
    return out;
}

// STX, the data characters, ETX and the sum of data and ETX as two digits.
inline QByteArray DataReply(const QByteArray &dataChars)
{
    unsigned sum = 0x03;
    for (char c : dataChars)
        sum += static_cast<unsigned char>(c);
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum & 0xFFu);
    return QByteArray("\x02") + dataChars + QByteArray("\x03") + QByteArray(digits, 2);
}

inline QByteArray Ack()
{
    return QByteArray(1, FX3U_ACK);
}
inline QByteArray Nak()
{
    return QByteArray(1, FX3U_NAK);
}

// A controller that accepts everything: an acknowledge to a write, else a
// data reply of the expected length whose characters are all `fill`.
inline QByteArray Respond(const FrameInfo &request, char fill = '0')
{
    if (request.replyLength == 1)
        return Ack();
    return DataReply(QByteArray(request.replyLength - 4, fill));
}

inline int Answer(const QByteArray &reply)
{
    QByteArray copy = reply;
    return DataCom(&copy);
}

struct Call {
    int hostTag;
    int hostCode;
    int hostId;
    int status;
    bool operator==(const Call &o) const
    {
        return hostTag == o.hostTag && hostCode == o.hostCode && hostId == o.hostId
               && status == o.status;
    }
};

inline void PrintTo(const Call &c, std::ostream *os)
{
    *os << "(" << c.hostTag << ", " << c.hostCode << ", " << c.hostId << ", " << c.status << ")";
}

// Callbacks made so far; RecordCall is the function to register.
class CallLog {
public:
    static CallLog &Instance()
    {
        static CallLog log;
        return log;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }
    void Add(const Call &c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(c);
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

private:
    std::mutex mutex;
    std::vector<Call> calls;
};

inline void RecordCall(int hostTag, int hostCode, int hostId, int status)
{
    CallLog::Instance().Add({hostTag, hostCode, hostId, status});
}

inline std::vector<Call> Calls()
{
    return CallLog::Instance().Calls();
}

// A fresh driver whose completion callbacks go to an emptied CallLog:
// ComInfo.hostTag is `tag` and the callback is registered with `user`.
class CallbackTest : public DriverTest {
protected:
    explicit CallbackTest(int tag, int callbackUser = 0) : hostTag(tag), user(callbackUser) { }
    void SetUp() override
    {
        DriverTest::SetUp();
        CallLog::Instance().Clear();
        info.hostTag = hostTag;
        RegistCallBackFuncIntf(RecordCall, user);
    }

private:
    int hostTag;
    int user;
};

}  // namespace fxtest

#endif

// SPDX-License-Identifier: MIT
// Helpers of the frame tests: expected frames are written as the hex byte
// values worked out by hand, the way a protocol trace shows them.
#ifndef FX_TESTS_TEST_FRAMES_HEX_H
#define FX_TESTS_TEST_FRAMES_HEX_H

#include "support/driver_fixture.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <string>

namespace fxtest {

// "02 45 30" -> the bytes 0x02 0x45 0x30.
inline QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

inline std::string Shown(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

inline VarInfo WriteVar(const char *area, int start, int count, const char *data)
{
    VarInfo v = Var(area, start, count);
    v.opKind = 1;
    v.data = Hex(data);
    return v;
}

// What one queued request record must hold.
struct Expected {
    const char *bytes;
    int replyLength;
    int dataOffset;
    int dataChars;
};

inline void ExpectRecord(const FrameInfo &f, const Expected &e)
{
    const QByteArray bytes = Hex(e.bytes);
    EXPECT_EQ(Shown(f.request), Shown(bytes));
    EXPECT_EQ(f.requestLength, bytes.size());
    EXPECT_EQ(f.request.size(), f.requestLength);
    EXPECT_EQ(f.replyLength, e.replyLength);
    EXPECT_EQ(f.dataOffset, e.dataOffset);
    EXPECT_EQ(f.dataChars, e.dataChars);
    EXPECT_EQ(f.reserved[0], 0);
    EXPECT_EQ(f.reserved[1], 0);
    EXPECT_EQ(f.reserved[2], 0);
}

// Every field of the record's copy of its item.
inline void ExpectSameItem(const VarInfo &got, const VarInfo &want)
{
    EXPECT_EQ(got.hostCode, want.hostCode);
    EXPECT_EQ(got.hostId, want.hostId);
    EXPECT_EQ(got.opKind, want.opKind);
    EXPECT_EQ(got.hostParamA, want.hostParamA);
    EXPECT_EQ(got.hostParamB, want.hostParamB);
    EXPECT_EQ(got.reserved5, want.reserved5);
    EXPECT_EQ(got.area, want.area);
    EXPECT_EQ(got.addrText, want.addrText);
    EXPECT_EQ(got.reserved8, want.reserved8);
    EXPECT_EQ(got.start, want.start);
    EXPECT_EQ(got.station, want.station);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.reserved12, want.reserved12);
    EXPECT_EQ(got.reserved13, want.reserved13);
    EXPECT_EQ(got.data, want.data);
}

}  // namespace fxtest

#endif

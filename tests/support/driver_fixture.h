// SPDX-License-Identifier: MIT
// A fixture for tests that drive the one driver instance through its exports:
// every test starts from a freshly constructed state and a ComInfo of its own.
#ifndef FX_TESTS_DRIVER_FIXTURE_H
#define FX_TESTS_DRIVER_FIXTURE_H

#include "support/reset.h"

#include <gtest/gtest.h>

namespace fxtest {

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDriver();
        info.blockSize = 32;
        info.defaultStation = 1;
        info.retryLimit = 2;
        info.runMode = 2;
        SetComInfo(&info);
    }
    void TearDown() override { ResetDriver(); }

    Mitsubishi_FX3U_FX3G &d = fx::Driver();
    ComInfo info {};
};

// A variable record with the given area, start and count.
inline VarInfo Var(const char *area, int start, int count)
{
    VarInfo v {};
    v.area = QString::fromLatin1(area);
    v.start = start;
    v.count = count;
    return v;
}

// The same, carrying value bytes.
inline VarInfo Var(const char *area, int start, int count, const QByteArray &data)
{
    VarInfo v = Var(area, start, count);
    v.data = data;
    return v;
}

}  // namespace fxtest

#endif

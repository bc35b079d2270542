// SPDX-License-Identifier: MIT
// No C++ exception leaves an export. The allocations of this program can be
// made to fail one at a time (operator new is replaced below), and a host
// callback may throw: each export then gives its neutral answer, and the
// driver stays usable.
#include "support/driver_fixture.h"
#include "test_replies_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {
// While set, every allocation through operator new fails.
std::atomic<bool> failNew {false};
}  // namespace

// Every form of the plain operators is replaced, so that all memory of this
// program comes from malloc and goes back to free.
void *operator new(std::size_t size)
{
    if (failNew)
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size)
{
    return operator new(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &t) noexcept
{
    return operator new(size, t);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

namespace {

class Boundary : public ::testing::Test {
protected:
    void SetUp() override
    {
        fxtest::ResetDriver();
        info.blockSize = 32;
        info.retryLimit = 2;
        info.runMode = 2;
        SetComInfo(&info);
    }
    void TearDown() override
    {
        failNew = false;
        fxtest::ResetDriver();
    }
    // Runs call while allocations fail; it must not throw.
    template <typename R> R WithFailingNew(const std::function<R()> &call, R otherwise)
    {
        R result = otherwise;
        bool threw = false;
        failNew = true;
        try {
            result = call();
        } catch (...) {
            threw = true;
        }
        failNew = false;
        EXPECT_FALSE(threw);
        return result;
    }
    int WithFailingNew(const std::function<int()> &call) { return WithFailingNew(call, -1); }

    Mitsubishi_FX3U_FX3G &d = fx::Driver();
    ComInfo info {};
};

VarInfo Record(const char *area, int start, int count)
{
    return fxtest::Var(area, start, count, fxtest::Hex("01 00"));
}

}  // namespace

TEST_F(Boundary, ListExportsGiveZeroWhenMemoryRunsOut)
{
    const VarInfo v = Record("D", 0, 1);
    EXPECT_EQ(WithFailingNew([&] { return AddListReadVar(&v); }), 0);
    EXPECT_EQ(WithFailingNew([&] { return AddListWriteVar(&v, 0); }), 0);
    VarInfo once = Record("D", 0, 1);
    EXPECT_EQ(WithFailingNew([&] { return AddListOnceReadVar(&once); }), 0);
    ReadVarItem item {};
    item.area = QStringLiteral("D");
    item.count = 1;
    QList<ReadVarItem> items {item};
    EXPECT_EQ(WithFailingNew([&] { return ReCreatReadVarList(items); }), 0);
    EXPECT_EQ(WithFailingNew([&] {
                  return SetRegisterData(QStringLiteral("D"), 0, 0, fxtest::Hex("01 00"), 1);
              }),
              0);
    // Nothing is left locked: the lists take records again.
    EXPECT_EQ(AddListReadVar(&v), 1);
    EXPECT_EQ(AddListWriteVar(&v, 0), 1);
}

// A cyclic block's frames were built when it entered the list: serving it
// takes no memory, so it goes out even while allocations fail, nothing is
// thrown, and it stays the request in flight.
TEST_F(Boundary, ComCommunicationServesACyclicReadWhenMemoryRunsOut)
{
    const VarInfo v = Record("D", 0, 1);
    AddListReadVar(&v);
    const std::function<FrameInfo *()> next = [] { return ComCommunication(); };
    FrameInfo notCalled {};
    FrameInfo *request = WithFailingNew(next, &notCalled);
    ASSERT_NE(request, nullptr);
    EXPECT_NE(request, &notCalled);
    EXPECT_EQ(ComCommunication(), request);
}

namespace {
void ThrowingCallback(int, int, int, int)
{
    throw std::runtime_error("host callback failed");
}
}  // namespace

TEST_F(Boundary, AThrowingCallbackDoesNotLeaveTheExchangeExports)
{
    RegistCallBackFuncIntf(ThrowingCallback, 0);
    const VarInfo write = Record("D", 0, 1);
    AddListWriteVar(&write, 0);
    FrameInfo *request = ComCommunication();
    ASSERT_NE(request, nullptr);
    int code = -1;
    EXPECT_NO_THROW(code = fxtest::Answer(fxtest::Ack()));
    EXPECT_EQ(code, 0);
    // A record no frame can be built for is given up inside ComCommunication.
    const VarInfo unbuildable = Record("Z", 0, 1);
    AddListWriteVar(&unbuildable, 0);
    EXPECT_NO_THROW(request = ComCommunication());
    EXPECT_EQ(request, nullptr);
    EXPECT_TRUE(d.writeVarList.isEmpty());
}

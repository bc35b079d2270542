// SPDX-License-Identifier: MIT
// fxhost's event lines: with their syslog priority where stderr is the
// journal that $JOURNAL_STREAM names, plain everywhere else.
#include "host/log/log.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace fxhost;

namespace {

// What a stream that $JOURNAL_STREAM does or does not name receives.
class JournalStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(file_.open());
        stream_ = fdopen(dup(file_.handle()), "w");
        ASSERT_NE(stream_, nullptr);
        struct stat st { };
        ASSERT_EQ(fstat(fileno(stream_), &st), 0);
        device_ = qulonglong(st.st_dev);
        inode_ = qulonglong(st.st_ino);
    }
    void TearDown() override
    {
        qunsetenv("JOURNAL_STREAM");
        if (stream_)
            std::fclose(stream_);
    }
    QByteArray Written()
    {
        QFile read(file_.fileName());
        EXPECT_TRUE(read.open(QIODevice::ReadOnly));
        return read.readAll();
    }
    QByteArray Named(qulonglong device, qulonglong inode)
    {
        return QByteArray::number(device) + ':' + QByteArray::number(inode);
    }

    QTemporaryFile file_;
    FILE *stream_ = nullptr;
    qulonglong device_ = 0;
    qulonglong inode_ = 0;
};

}  // namespace

TEST_F(JournalStream, LinesOnTheJournalBeginWithTheirPriority)
{
    qputenv("JOURNAL_STREAM", Named(device_, inode_));
    EXPECT_TRUE(IsJournalStream(stream_));
    LogLine(stream_, LogLevel::Error, QStringLiteral("cannot open /dev/ttyUSB0"));
    LogLine(stream_, LogLevel::Warning, QStringLiteral("writes not confirmed: D0=1"));
    LogLine(stream_, LogLevel::Notice, QStringLiteral("10.0.0.5:4001: connected"));
    LogLine(stream_, LogLevel::Info, QStringLiteral("2 passes\n3 exchanges"));
    EXPECT_EQ(Written(), QByteArray("<3>fxhost: cannot open /dev/ttyUSB0\n"
                                    "<4>fxhost: writes not confirmed: D0=1\n"
                                    "<5>fxhost: 10.0.0.5:4001: connected\n"
                                    "<6>fxhost: 2 passes\n"
                                    "<6>fxhost: 3 exchanges\n"));
}

// A child keeps its parent's $JOURNAL_STREAM with a stderr of its own; a
// stream it does not name is written plain.
TEST_F(JournalStream, AnyOtherStreamGetsPlainLines)
{
    const QByteArray others[] = {
        QByteArray(),  // unset
        Named(device_, inode_ + 1),
        Named(device_ + 1, inode_),
        Named(device_, inode_) + ":1",
        "journal",
        ":" + QByteArray::number(inode_),
    };
    for (const QByteArray &named : others) {
        if (named.isNull())
            qunsetenv("JOURNAL_STREAM");
        else
            qputenv("JOURNAL_STREAM", named);
        EXPECT_FALSE(IsJournalStream(stream_)) << named.constData();
    }
    qputenv("JOURNAL_STREAM", Named(device_, inode_ + 1));
    LogLine(stream_, LogLevel::Error, QStringLiteral("cannot open /dev/ttyUSB0\nsecond line"));
    EXPECT_EQ(Written(), QByteArray("fxhost: cannot open /dev/ttyUSB0\nfxhost: second line\n"));
}

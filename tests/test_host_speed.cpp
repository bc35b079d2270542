// fxhost's side of the speed switch on its own: the frame, the rates, and
// the options that ask for it.
#include "host/input/options.h"
#include "host/exchange/speedswitch.h"

#include <gtest/gtest.h>

using namespace fxhost;

TEST(SpeedSwitchFrame, IsStxACodeEtxAndTheSumOverACodeAndEtx)
{
    // Worked out by hand: 0x41 + code + 0x03, two upper-case digits.
    const std::pair<int, QByteArray> cases[] = {
        {19200, QByteArray::fromHex("0241310337 35")},
        {38400, QByteArray::fromHex("0241320337 36")},
        {57600, QByteArray::fromHex("0241330337 37")},
        {115200, QByteArray::fromHex("0241350337 39")},
    };
    for (const auto &c : cases) {
        const char code = SpeedCodeOf(c.first);
        ASSERT_NE(code, 0) << c.first;
        EXPECT_EQ(SpeedSwitchFrame(code).toHex(' '), c.second.toHex(' ')) << c.first;
    }
    for (int baud : {300, 4800, 9600, 230400, 460800})
        EXPECT_EQ(SpeedCodeOf(baud), 0) << baud;
}

TEST(SpeedSwitchOptions, TakeTheFourRatesOnASerialLineOnly)
{
    const struct {
        QStringList args;
        bool ok;
        int baud;
        const char *says;
    } cases[] = {
        {{"--switch-baud", "115200", "D0"}, true, 115200, ""},
        {{"--switch-baud", "19200", "--port", "/dev/ttyUSB0", "D0"}, true, 19200, ""},
        {{"--switch-baud", "9600", "D0"}, false, 0, "19200, 38400, 57600 or 115200 only"},
        {{"--switch-baud", "fast", "D0"}, false, 0, "--switch-baud fast"},
        {{"--switch-baud", "57600", "--baud", "19200", "D0"}, false, 0, "leave --baud out"},
        {{"--switch-baud", "57600", "--tcp", "127.0.0.1:4001", "D0"}, false, 0, "needs a serial"},
        {{"--fallback-after", "0", "D0"}, false, 0, "--fallback-after must be a number from 1"},
    };
    for (const auto &c : cases) {
        HostOptions o;
        QString text;
        const ParseOutcome r = ParseOptions(QStringList {"fxhost"} + c.args, &o, &text);
        EXPECT_EQ(r == ParseOutcome::Run, c.ok) << qPrintable(c.args.join(' ')) << qPrintable(text);
        if (c.ok)
            EXPECT_EQ(o.switchBaud, c.baud);
        else
            EXPECT_TRUE(text.contains(QLatin1String(c.says))) << qPrintable(text);
    }
}

// SPDX-License-Identifier: MIT
// fxhost's reading of what the user types: device texts, writes, tag files
// and the command line.
#include "fx3u_version.h"
#include "host/exchange/writes.h"
#include "host/input/devicetext.h"
#include "host/input/options.h"
#include "host/input/tags.h"
#include "host/input/variables.h"
#include "host/line/linesettings.h"

#include <QDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace fxhost;

namespace {

struct DeviceCase {
    const char *text;
    const char *area;
    const char *address;
    int count;
    Shape shape;
};

const DeviceCase kDevices[] = {
    {"D100", "D", "100", 1, Shape::Word},
    {"M0:16", "M", "0", 16, Shape::Bit},
    {"X17:8", "X", "17", 8, Shape::Bit},
    {"D_bit10.3", "D_bit", "10.3", 1, Shape::Bit},
    {"SD8000", "SD", "8000", 1, Shape::Word},
    {"SM8002:4", "SM", "8002", 4, Shape::Bit},
    {"S900", "S", "900", 1, Shape::Bit},
    {"32CV200:2", "32CV", "200", 2, Shape::Dword},
    {"CV5", "CV", "5", 1, Shape::Word},
    {"C5", "C", "5", 1, Shape::Bit},
    {"TV0:3", "TV", "0", 3, Shape::Word},
    {"T255", "T", "255", 1, Shape::Bit},
    {"R32767", "R", "32767", 1, Shape::Word},
    // The address text is the driver's to judge, not the parser's.
    {"Dabc", "D", "abc", 1, Shape::Word},
};

class DeviceTexts : public ::testing::TestWithParam<DeviceCase> { };

}  // namespace

TEST_P(DeviceTexts, SplitIntoAreaAddressAndCount)
{
    const DeviceCase &c = GetParam();
    DeviceText d;
    QString error;
    ASSERT_TRUE(ParseDeviceText(QLatin1String(c.text), &d, &error)) << qPrintable(error);
    EXPECT_EQ(d.area, QLatin1String(c.area));
    EXPECT_EQ(d.address, QLatin1String(c.address));
    EXPECT_EQ(d.count, c.count);
    EXPECT_EQ(d.shape, c.shape);
    EXPECT_EQ(d.text, QLatin1String(c.text));
}

INSTANTIATE_TEST_SUITE_P(Host, DeviceTexts, ::testing::ValuesIn(kDevices));

TEST(DeviceTexts, RejectUnknownAreasAndBadCounts)
{
    const char *const bad[] = {"Q5", "d100", "x0", "", "D100:0", "D100:-1", "D100:x", "M0:"};
    for (const char *text : bad) {
        DeviceText d;
        QString error;
        EXPECT_FALSE(ParseDeviceText(QLatin1String(text), &d, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(WriteTexts, TakeValuesInTheRangeOfTheirShape)
{
    struct Case {
        const char *text;
        bool ok;
        qint64 value;
    } const cases[] = {
        {"D100=1234", true, 1234},
        {"D100=-1", true, -1},
        {"D100=0xFFFF", true, 65535},
        {"D100=65536", false, 0},
        {"D100=-32769", false, 0},
        {"M5=1", true, 1},
        {"M5=0", true, 0},
        {"M5=2", false, 0},
        {"D_bit10.3=1", true, 1},
        {"32CV200=0xFFFFFFFF", true, 4294967295LL},
        {"32CV200=-2147483648", true, -2147483648LL},
        {"32CV200=4294967296", false, 0},
        {"D100", false, 0},
        {"D100:2=1", false, 0},
        {"D100=abc", false, 0},
        {"D100=--5", false, 0},
        {"D100=", false, 0},
        {"Q1=1", false, 0},
    };
    for (const Case &c : cases) {
        WriteText w;
        QString error;
        EXPECT_EQ(ParseWriteText(QLatin1String(c.text), &w, &error), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(w.value, c.value) << c.text;
        else
            EXPECT_FALSE(error.isEmpty()) << c.text;
    }
}

TEST(WriteValues, AreValueBytesLowByteFirst)
{
    EXPECT_EQ(ValueBytesOf(Shape::Bit, 1), QByteArray("\x01", 1));
    EXPECT_EQ(ValueBytesOf(Shape::Word, 0x1234), QByteArray("\x34\x12", 2));
    EXPECT_EQ(ValueBytesOf(Shape::Word, -1), QByteArray("\xFF\xFF", 2));
    EXPECT_EQ(ValueBytesOf(Shape::Dword, 0x12345678), QByteArray("\x78\x56\x34\x12", 4));
    EXPECT_EQ(ValueBytesOf(Shape::Dword, -2), QByteArray("\xFE\xFF\xFF\xFF", 4));
    EXPECT_EQ(ValueCountOf(Shape::Bit), 1);
    EXPECT_EQ(ValueCountOf(Shape::Word), 1);
    EXPECT_EQ(ValueCountOf(Shape::Dword), 2);  // 16-bit words
}

TEST(ReadItems, CarryTheAddressNumberAndTheDriversCountConvention)
{
    struct Case {
        const char *text;
        int number;
        int count;
    } const cases[] = {
        {"D100:3", 100, 3},      {"M8:16", 8, 16},
        {"D_bit10.3:5", 163, 5}, {"32CV200", 0, 2},  // one counter
        {"32CV210:3", 10, 4},
    };
    for (const Case &c : cases) {
        Variable v;
        QString error;
        ASSERT_TRUE(ParseDeviceText(QLatin1String(c.text), &v.device, &error));
        v.number = c.number;
        const ReadVarItem item = ReadItemOf(v);
        EXPECT_EQ(item.area, v.device.area) << c.text;
        EXPECT_EQ(item.addrText, v.device.address) << c.text;
        EXPECT_EQ(item.start, c.number) << c.text;
        EXPECT_EQ(item.count, c.count) << c.text;
    }
}

TEST(TagFiles, HoldOneVariableALineWithDescriptionsAndComments)
{
    const QString content = QStringLiteral("# sample\n"
                                           "\n"
                                           "D0:2      running counter  # moves\n"
                                           "  X0:8\tinputs\n"
                                           "32CV200\n");
    QVector<Tag> tags;
    QString error;
    ASSERT_TRUE(ParseTags(content, QStringLiteral("s.tags"), &tags, &error)) << qPrintable(error);
    ASSERT_EQ(tags.size(), 3);
    EXPECT_EQ(tags[0].device.text, QStringLiteral("D0:2"));
    EXPECT_EQ(tags[0].label, QStringLiteral("running counter"));
    EXPECT_EQ(tags[1].device.area, QStringLiteral("X"));
    EXPECT_EQ(tags[1].label, QStringLiteral("inputs"));
    EXPECT_EQ(tags[2].device.area, QStringLiteral("32CV"));
    EXPECT_TRUE(tags[2].label.isEmpty());
}

TEST(TagFiles, NameTheFileAndLineOfABadEntry)
{
    QVector<Tag> tags;
    QString error;
    EXPECT_FALSE(ParseTags(QStringLiteral("D0\n# x\nQ7 nothing\n"), QStringLiteral("s.tags"), &tags,
                           &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("s.tags:3: "))) << qPrintable(error);
}

namespace {

struct NotText {
    QByteArray bytes;
    int line;  // where the error is named
};

const NotText kNotText[] = {
    {QByteArray("D100\0\nM0:8\n", 11), 1},  // a NUL after a variable
    {QByteArray("\0D100\nM0:8\n", 11), 1},  // a NUL first
    {QByteArray("D100\nM0:8\n\0\0\0\0", 14), 3},
    {QByteArray("D100\nM0:8 \x1b[2J\n"), 2},  // would reach the terminal
};

}  // namespace

TEST(TagFiles, ThatAreNotTextAreRefusedAtTheLineOfTheFirstControlCharacter)
{
    for (const NotText &c : kNotText) {
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/XXXXXX.tags"));
        ASSERT_TRUE(file.open());
        file.write(c.bytes);
        file.close();
        QVector<Tag> tags;
        QString error;
        EXPECT_FALSE(ReadTagFile(file.fileName(), &tags, &error)) << c.line;
        const QString expected = QStringLiteral("%1:%2: ").arg(file.fileName()).arg(c.line);
        EXPECT_TRUE(error.startsWith(expected)) << qPrintable(error);
        EXPECT_TRUE(error.contains(QStringLiteral("not a text file"))) << qPrintable(error);
    }
    // Tabs and CR LF line ends are text.
    QVector<Tag> tags;
    QString error;
    EXPECT_TRUE(ParseTags(QStringLiteral("D100\tcounter\r\nM0:8\r\n"), QStringLiteral("x.tags"),
                          &tags, &error))
        << qPrintable(error);
    EXPECT_EQ(tags.size(), 2);
}

// Files written on other systems end their lines with CR LF or a lone CR.
TEST(TagFiles, ReadEveryKindOfLineEndAlike)
{
    const char *const contents[] = {
        "D100\tcounter\nM0:8 inputs\nX0\n", "D100\tcounter\r\nM0:8 inputs\r\nX0\r\n",
        "D100\tcounter\rM0:8 inputs\rX0\r", "D100\tcounter\rM0:8 inputs\r\nX0"};
    for (const char *content : contents) {
        QVector<Tag> tags;
        QString error;
        ASSERT_TRUE(
            ParseTags(QString::fromLatin1(content), QStringLiteral("x.tags"), &tags, &error))
            << qPrintable(error);
        ASSERT_EQ(tags.size(), 3) << content;
        EXPECT_EQ(tags[0].label, QStringLiteral("counter"));
        EXPECT_EQ(tags[1].device.text, QStringLiteral("M0:8"));
        EXPECT_EQ(tags[1].label, QStringLiteral("inputs"));
        EXPECT_EQ(tags[1].origin, QStringLiteral("x.tags:2"));
        EXPECT_EQ(tags[2].device.text, QStringLiteral("X0"));
    }
}

TEST(TagFiles, ThatCannotBeReadSayWhy)
{
    QVector<Tag> tags;
    QString error;
    EXPECT_FALSE(ReadTagFile(QStringLiteral("/nonexistent/x.tags"), &tags, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("/nonexistent/x.tags: "))) << qPrintable(error);
}

namespace {

ParseOutcome Parse(QStringList args, HostOptions *o, QString *text)
{
    args.prepend(QStringLiteral("fxhost"));
    return ParseOptions(args, o, text);
}

}  // namespace

TEST(CommandLine, DefaultsAreTheControllersLineSettings)
{
    HostOptions o;
    QString text;
    ASSERT_EQ(Parse({QStringLiteral("D0")}, &o, &text), ParseOutcome::Run) << qPrintable(text);
    EXPECT_EQ(o.line.baud, 9600);
    EXPECT_EQ(o.line.dataBits, 7);
    EXPECT_EQ(o.line.parity, 'E');
    EXPECT_EQ(o.line.stopBits, 1);
    EXPECT_EQ(o.replyTimeoutMs, 0);
    EXPECT_EQ(o.retryLimit, 2);
    EXPECT_EQ(o.blockSize, 32);
    EXPECT_EQ(o.language, 1);
    EXPECT_TRUE(o.port.isEmpty());
    EXPECT_FALSE(o.once);
}

TEST(CommandLine, TakesEverySetting)
{
    HostOptions o;
    QString text;
    ASSERT_EQ(Parse({"--port",    "/dev/ttyUSB0", "-b",      "19200",       "--data-bits",
                     "8",         "--parity",     "none",    "--stop-bits", "2",
                     "-t",        "250",          "-r",      "5",           "--block",
                     "16",        "--lang",       "zh",      "--once",      "--trace",
                     "-w",        "D1=2",         "--write", "M5=1",        "--sim-arg=--live",
                     "--sim-arg", "--pace",       "D0",      "M0:8"},
                    &o, &text),
              ParseOutcome::Run)
        << qPrintable(text);
    EXPECT_EQ(o.port, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(o.line.baud, 19200);
    EXPECT_EQ(o.line.dataBits, 8);
    EXPECT_EQ(o.line.parity, 'N');
    EXPECT_EQ(o.line.stopBits, 2);
    EXPECT_EQ(o.replyTimeoutMs, 250);
    EXPECT_EQ(o.retryLimit, 5);
    EXPECT_EQ(o.blockSize, 16);
    EXPECT_EQ(o.language, 0);
    EXPECT_TRUE(o.once);
    EXPECT_TRUE(o.trace);
    EXPECT_EQ(o.writes, QStringList({"D1=2", "M5=1"}));
    EXPECT_EQ(o.simArgs, QStringList({"--live", "--pace"}));
    EXPECT_EQ(o.variables, QStringList({"D0", "M0:8"}));
}

// fxhost takes a parity by its name or its letter, in any case.
TEST(CommandLine, TakesAParityByNameOrLetterInAnyCase)
{
    const struct {
        const char *given;
        char code;
    } cases[] = {{"even", 'E'}, {"EVEN", 'E'}, {"e", 'E'}, {"Odd", 'O'}, {"O", 'O'}, {"none", 'N'},
                 {"n", 'N'},    {"mark", 0},   {"M", 0},   {"", 0},      {"ev", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(fxhost::ParityFromName(QLatin1String(c.given)), c.code) << c.given;
}

TEST(CommandLine, RejectsMalformedSettingsWithOneMessage)
{
    const QStringList bad[] = {
        {"--baud", "1234", "D0"},
        {"--baud", "x", "D0"},
        {"--data-bits", "9", "D0"},
        {"--stop-bits", "3", "D0"},
        {"--parity", "mark", "D0"},
        {"--timeout", "0", "D0"},
        {"--retries", "-1", "D0"},
        {"--block", "128", "D0"},
        {"--lang", "fr", "D0"},
        {"--json", "--csv", "D0"},
        {"--no-such-option", "D0"},
        {"--port"},
        {},
    };
    for (const QStringList &args : bad) {
        HostOptions o;
        QString text;
        EXPECT_EQ(Parse(args, &o, &text), ParseOutcome::Error) << qPrintable(args.join(' '));
        EXPECT_FALSE(text.isEmpty()) << qPrintable(args.join(' '));
    }
}

TEST(CommandLine, VersionIsThePackageVersion)
{
    HostOptions o;
    QString text;
    ASSERT_EQ(Parse({QStringLiteral("--version")}, &o, &text), ParseOutcome::Version);
    EXPECT_EQ(text, QStringLiteral("fxhost " FX3U_VERSION_STRING));
}

TEST(CommandLine, ChoosesJsonOrCsvAndAFinalSummary)
{
    struct Case {
        QStringList args;
        bool json, csv, stats;
    } const cases[] = {
        {{"D0"}, false, false, false},
        {{"--json", "D0"}, true, false, false},
        {{"--csv", "--stats", "D0"}, false, true, true},
        {{"--stats", "--once", "D0"}, false, false, true},
    };
    for (const Case &c : cases) {
        HostOptions o;
        QString text;
        ASSERT_EQ(Parse(c.args, &o, &text), ParseOutcome::Run) << qPrintable(text);
        EXPECT_EQ(o.json, c.json) << qPrintable(c.args.join(' '));
        EXPECT_EQ(o.csv, c.csv) << qPrintable(c.args.join(' '));
        EXPECT_EQ(o.stats, c.stats) << qPrintable(c.args.join(' '));
    }
}

TEST(CommandLine, TraceGoesToStderrOrToTheFileAfterTheEqualsSign)
{
    struct Case {
        QStringList args;
        bool trace;
        const char *file;
    } const cases[] = {
        {{"D0"}, false, ""},
        {{"--trace", "D0"}, true, ""},
        {{"--trace=/tmp/frames.log", "D0"}, true, "/tmp/frames.log"},
        {{"D0", "--trace=frames.log", "--once"}, true, "frames.log"},
    };
    for (const Case &c : cases) {
        HostOptions o;
        QString text;
        ASSERT_EQ(Parse(c.args, &o, &text), ParseOutcome::Run) << qPrintable(text);
        EXPECT_EQ(o.trace, c.trace) << qPrintable(c.args.join(' '));
        EXPECT_EQ(o.traceFile, QLatin1String(c.file)) << qPrintable(c.args.join(' '));
    }
    HostOptions o;
    QString text;
    EXPECT_EQ(Parse({"--trace=", "D0"}, &o, &text), ParseOutcome::Error);
    EXPECT_TRUE(text.contains(QStringLiteral("--trace=FILE"))) << qPrintable(text);
}

TEST(CommandLine, HelpFitsAScreen)
{
    HostOptions o;
    QString text;
    ASSERT_EQ(Parse({QStringLiteral("--help")}, &o, &text), ParseOutcome::Help);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // named as installed, not by the path the tests happen to run from
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Usage: fxhost [options]")))
        << qPrintable(lines.first());
    EXPECT_LE(lines.size(), 45);
    for (const QString &line : lines)
        EXPECT_LE(line.size(), 80) << qPrintable(line);
    EXPECT_TRUE(text.contains(QStringLiteral("--write")));
    EXPECT_TRUE(text.contains(QStringLiteral("--once")));
    // what the bits column shows, and where the trace can go
    EXPECT_TRUE(text.contains(
        QStringLiteral("Bits: bit variables first address left, registers and counters msb left")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("--trace=FILE")));
    EXPECT_FALSE(text.contains(QStringLiteral("--trace-file")));
}

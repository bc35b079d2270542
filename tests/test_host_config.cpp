// SPDX-License-Identifier: MIT
// fxhost --config FILE: the file's options and variables, the command line
// over them, and every bad file named at its line.
#include "host/input/options.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fxhost;

namespace {

// Gives each test its own temporary directory, plus the two steps they share: Write puts a
// configuration on disk and Parse runs ParseOptions over arguments that name it. GoogleTest builds
// a new fixture for every test, so the numbering restarts, and QTemporaryDir removes the files
// when the test ends.
class ConfigFiles : public ::testing::Test {
protected:
    // The QFile is a local, so it is flushed and closed on return, before the caller hands the
    // path to ParseOptions. The open is checked with EXPECT_TRUE because ASSERT_TRUE can only be
    // used in a function returning void.
    QString Write(const QByteArray &content)
    {
        // The count goes up before use, giving fxhost1.conf, fxhost2.conf and so on. A test can
        // thus write several files first and parse them afterwards without one overwriting
        // another.
        const QString path = dir_.filePath(QStringLiteral("fxhost%1.conf").arg(++count_));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // Tests pass only the real arguments; the program name ParseOptions expects in front is added
    // here. args is taken by value, so the caller's list stays as it was.
    ParseOutcome Parse(QStringList args, HostOptions *o, QString *text)
    {
        args.prepend(QStringLiteral("fxhost"));
        return ParseOptions(args, o, text);
    }
    QTemporaryDir dir_;
    int count_ = 0;
};

struct BadConfig {
    const char *content;
    int line;  // where the message names it; 0: the file, without a line
    // A part of the message, looked for anywhere in it, so the wording around it may change.
    const char *says;
};

const BadConfig kBadConfigs[] = {
    {"[fxhost]\nport = /dev/ttyUSB0\ninterval = 200\nport = /dev/ttyUSB1\n", 4,
     "port set a second time (first on line 2)"},
    {"[fxhost]\nonce = true\nonce = true\n", 3, "once set a second time"},
    {"[fxhost]\nprot = /dev/ttyUSB0\n", 2, "unknown key 'prot'"},
    {"[fxhost]\nhelp = true\n", 2, "unknown key 'help'"},
    {"[fxhost]\nconfig = other.conf\n", 2, "cannot name another"},
    {"[fxhost]\nonce = yes\n", 2, "once is a flag: true or false, not 'yes'"},
    {"[fxhost]\nport =   # none yet\n", 2, "port needs a value"},
    {"# the line\nport = /dev/ttyUSB0\n", 2, "before the first section"},
    {"[fxhost]\n[serial]\n", 2, "unknown section [serial]"},
    {"[variables]\nD0\n[fxhost]\nonce = true\n[variables]\nD1\n", 5,
     "section [variables] a second time (first on line 1)"},
    {"[fxhost]\nonce\n", 2, "'once' is not a 'key = value' line"},
    {"[fxhost]\n = 200\n", 2, "a value without a key"},
    {"[fxhost]\nport = /dev/tty\x01USB0\n", 2, "not a text file (control character 0x01"},
    {"[fxhost]\nonce = true\n[variables]\nD100 speed\nQ7 nothing\n", 5, "Q7"},
    // Values are judged as on the command line, and told at the file's line.
    {"[fxhost]\nonce = true\n\ninterval = fast\n[variables]\nD0\n", 4,
     "--interval must be a number from 10 to 60000"},
    {"[fxhost]\nbaud = 1234\n[variables]\nD0\n", 2, "--baud 1234 is not a rate"},
    {"[fxhost]\nparity = mark\n[variables]\nD0\n", 2, "--parity must be"},
    {"[fxhost]\nport = /dev/ttyUSB0\ntcp = 10.0.0.5:4001\n[variables]\nD0\n", 2,
     "--port and --tcp name two lines"},
    {"[fxhost]\nhttp-writes = true\n[variables]\nD0\n", 2, "need --http"},
    {"[fxhost]\nonce = true\n[variables]\n# none yet\n", 0, "nothing to do"},
};

}  // namespace

TEST_F(ConfigFiles, AreRefusedAtTheLineOfTheirFirstMistake)
{
    for (const BadConfig &c : kBadConfigs) {
        const QString path = Write(QByteArray(c.content));
        HostOptions o;
        QString text;
        // EXPECT rather than ASSERT, so one row that fails does not hide the rows after it.
        EXPECT_EQ(Parse({QStringLiteral("--config"), path}, &o, &text), ParseOutcome::Error)
            << c.content;
        if (c.line > 0) {
            const QString at = QStringLiteral("%1:%2: ").arg(path).arg(c.line);
            EXPECT_TRUE(text.startsWith(at)) << qPrintable(text) << "\n" << c.content;
        }
        EXPECT_TRUE(text.contains(QLatin1String(c.says))) << qPrintable(text) << "\n" << c.content;
    }
}

TEST_F(ConfigFiles, ThatAreNoTextOrCannotBeReadAreNamed)
{
    // Ten megabytes without a line break, far past the limit of 4096 characters a line.
    const QByteArray longLine(10 * 1024 * 1024, 'x');
    QByteArray manyLines;
    // Grows just past 1048576 bytes out of short lines, so that the limit on the whole file is met
    // and not the one on a line.
    while (manyLines.size() <= 1024 * 1024)
        manyLines += "# a comment that goes on and on, as no configuration file does\n";
    struct Case {
        QString path;
        int line;  // 0: wherever the limit fell; -1: no line, the file itself
        const char *says;
    } const cases[] = {
        {Write(QByteArray("[fxhost]\nonce = true\n\0[variables]\n", 33)), 3,
         "not a text file (control character 0x00 in column 1)"},
        {Write("[fxhost]\n" + longLine + "\n"), 2, "a line of more than 4096 characters"},
        {Write("[fxhost]\nport = " + longLine.left(5000) + "\n"), 2,
         "a line of more than 4096 characters"},
        {Write("[fxhost]\n" + manyLines), 0, "more than 1048576 bytes"},
        {dir_.filePath(QStringLiteral("missing.conf")), -1, "No such file"},
        {dir_.path(), -1, "a directory"},
    };
    for (const Case &c : cases) {
        HostOptions o;
        QString text;
        EXPECT_EQ(Parse({QStringLiteral("--config"), c.path}, &o, &text), ParseOutcome::Error);
        // The three forms are "path:line: ", "path:" with whatever line follows, and "path: " for
        // a file that could not be read at all.
        const QString at = c.line > 0    ? QStringLiteral("%1:%2: ").arg(c.path).arg(c.line)
                           : c.line == 0 ? c.path + QStringLiteral(":")
                                         : c.path + QStringLiteral(": ");
        EXPECT_TRUE(text.startsWith(at)) << qPrintable(text.left(200));
        EXPECT_TRUE(text.contains(QLatin1String(c.says))) << qPrintable(text.left(200));
        // The path counts towards the 400 characters too. A message repeating even the 5000
        // character line would exceed them.
        EXPECT_LT(text.size(), 400) << "the message quotes the file";
    }
}

TEST_F(ConfigFiles, SetTheLongOptionsAndTheVariablesOfATagFile)
{
    const QString path = Write("# a plant PC\n"
                               "[fxhost]\n"
                               "port = /dev/ttyUSB0   # the adapter\n"
                               "interval = 200\n"
                               "data-bits = 8\n"
                               "parity = none\n"
                               "once = true\n"
                               "stats = false\n"
                               "write = D1=2\n"
                               "write = M5=1\n"
                               "\n"
                               "[variables]\n"
                               "D100 motor speed\n"
                               "  X0:8\tinputs   # all of them\n");
    HostOptions o;
    QString text;
    // ASSERT, since the checks below mean nothing if the file was refused.
    ASSERT_EQ(Parse({QStringLiteral("--config"), path}, &o, &text), ParseOutcome::Run)
        << qPrintable(text);
    EXPECT_EQ(o.port, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(o.intervalMs, 200);
    EXPECT_EQ(o.line.dataBits, 8);
    // The word "none" in the file arrives as the single letter N.
    EXPECT_EQ(o.line.parity, 'N');
    EXPECT_TRUE(o.once);
    EXPECT_FALSE(o.stats);
    // write may be repeated, unlike port or once; its values are kept in file order.
    EXPECT_EQ(o.writes, QStringList({"D1=2", "M5=1"}));
    // Variables from the file go to configTags with their label and origin; this list is for those
    // named on the command line.
    EXPECT_TRUE(o.variables.isEmpty());
    ASSERT_EQ(o.configTags.size(), 2);
    EXPECT_EQ(o.configTags[0].device.text, QStringLiteral("D100"));
    EXPECT_EQ(o.configTags[0].label, QStringLiteral("motor speed"));
    EXPECT_EQ(o.configTags[0].origin, path + QStringLiteral(":13"));
    EXPECT_EQ(o.configTags[1].device.area, QStringLiteral("X"));
    // The indent, the tab after the device and the trailing comment are not part of the label.
    EXPECT_EQ(o.configTags[1].label, QStringLiteral("inputs"));
}

TEST_F(ConfigFiles, GiveWayToTheCommandLine)
{
    const QString path = Write("[fxhost]\n"
                               "port = /dev/ttyUSB0\n"
                               "interval = 200\n"
                               "baud = 4800\n"
                               "write = D1=2\n"
                               "write = M5=1\n"
                               "[variables]\n"
                               "D100 motor speed\n");
    // Each row gives the extra arguments and the complete result expected, so it also shows that
    // options not named on the command line keep the file's values.
    struct Case {
        QStringList args;
        const char *port;
        int interval;
        int baud;
        QStringList writes;
        QStringList variables;
        int configTags;
    } const cases[] = {
        {{}, "/dev/ttyUSB0", 200, 4800, {"D1=2", "M5=1"}, {}, 1},
        {{"--interval", "100", "-p", "/dev/ttyS0"},
         "/dev/ttyS0",
         100,
         4800,
         {"D1=2", "M5=1"},
         {},
         1},
        // The command line's value, wherever it stands.
        {{"--baud=19200"}, "/dev/ttyUSB0", 200, 19200, {"D1=2", "M5=1"}, {}, 1},
        // A repeated option's values replace the file's, all of them.
        {{"-w", "D7=7"}, "/dev/ttyUSB0", 200, 4800, {"D7=7"}, {}, 1},
        // Variables named on the command line are the ones read.
        {{"D0", "M0:8"}, "/dev/ttyUSB0", 200, 4800, {"D1=2", "M5=1"}, {"D0", "M0:8"}, 0},
    };
    for (const Case &c : cases) {
        HostOptions o;
        QString text;
        ASSERT_EQ(Parse(QStringList {"--config", path} + c.args, &o, &text), ParseOutcome::Run)
            << qPrintable(text);
        const QString args = c.args.join(QLatin1Char(' '));
        EXPECT_EQ(o.port, QLatin1String(c.port)) << qPrintable(args);
        EXPECT_EQ(o.intervalMs, c.interval) << qPrintable(args);
        EXPECT_EQ(o.line.baud, c.baud) << qPrintable(args);
        EXPECT_EQ(o.writes, c.writes) << qPrintable(args);
        EXPECT_EQ(o.variables, c.variables) << qPrintable(args);
        // Naming D0 and M0:8 drops the file's one tag, so the count goes from 1 to 0 instead of
        // the two lists being merged.
        EXPECT_EQ(o.configTags.size(), c.configTags) << qPrintable(args);
    }
    // One file only.
    HostOptions o;
    QString text;
    // Refused even though both name the same file.
    EXPECT_EQ(Parse({"--config", path, "--config", path}, &o, &text), ParseOutcome::Error);
    EXPECT_TRUE(text.contains(QStringLiteral("--config names one file"))) << qPrintable(text);
}

// The example the tools package ships is one fxhost takes as it stands.
TEST(ConfigExample, IsAValidConfiguration)
{
    HostOptions o;
    QString text;
    // FXHOST_EXAMPLE_CONFIG must be a path string at compile time.
    ASSERT_EQ(ParseOptions({"fxhost", "--config", FXHOST_EXAMPLE_CONFIG}, &o, &text),
              ParseOutcome::Run)
        << qPrintable(text);
    // These values mirror the shipped example, so changing its port or its plain setting means
    // changing them here as well.
    EXPECT_EQ(o.port, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_TRUE(o.plain);
    EXPECT_FALSE(o.configTags.isEmpty());
}

// SPDX-License-Identifier: MIT
// The live table on a terminal of a given size: what fits, what is summed up
// in a line, and the notice of a resize.
#include "host/views/liveview.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace fxhost;

namespace {

// Above and below the rows: title, blank, header, blank, and the line the
// cursor rests on.
constexpr int kAround = 5;

struct FitCase {
    int height, rows, stats, notes;
    ScreenFit want;
};

TEST(LiveTableFit, KeepsTitleAndStatisticsAndSumsUpWhatDoesNotFit)
{
    // Worked out by hand; 24 lines with 2 of statistics leave 17 for rows
    // and notes.
    const FitCase cases[] = {
        {0, 5000, 2, 2, {5000, false, 2, false}},  // size unknown: nothing cut
        {24, 10, 2, 1, {10, false, 1, false}},
        {24, 17, 2, 0, {17, false, 0, false}},  // exactly full
        {24, 18, 2, 0, {16, true, 0, false}},  // one over: two rows make way for the summary
        {24, 16, 2, 1, {16, false, 1, false}},
        {24, 17, 2, 1, {15, true, 1, false}},  // the note stays, rows give way
        {24, 5000, 2, 1, {15, true, 1, false}},
        {24, 3, 2, 40, {3, false, 13, true}},  // notes take what the rows leave
        {24, 100, 2, 40, {8, true, 7, true}},  // both too long: half each
        {24, 0, 2, 30, {0, false, 16, true}},
        {26, 100, 2, 40, {9, true, 8, true}},  // an odd line goes to the rows
        {50, 0, 2, 0, {0, false, 0, false}},
        {8, 100, 2, 0, {0, true, 0, false}},  // room for the summary only
        {4, 100, 2, 3, {0, true, 0, true}},  // too short: fixed lines and summaries
        {24, 5000, 3, 0, {15, true, 0, false}},  // a third line of statistics
    };
    for (const FitCase &c : cases) {
        const ScreenFit got = FitScreen(c.height, c.rows, c.stats, c.notes);
        const std::string where = std::to_string(c.height) + " lines, " + std::to_string(c.rows)
                                  + " rows, " + std::to_string(c.notes) + " notes";
        EXPECT_EQ(got.rows, c.want.rows) << where;
        EXPECT_EQ(got.moreRows, c.want.moreRows) << where;
        EXPECT_EQ(got.notes, c.want.notes) << where;
        EXPECT_EQ(got.moreNotes, c.want.moreNotes) << where;
    }
}

TEST(LiveTableFit, FillsEveryLineOfTheScreenAndNeverMore)
{
    const int stats = 2;
    for (int height = kAround + stats + 2; height <= 60; ++height) {
        for (int rows : {0, 1, 5, 20, 59, 60, 61, 5000}) {
            for (int notes : {0, 1, 3, 30, 100}) {
                const ScreenFit f = FitScreen(height, rows, stats, notes);
                const int used = kAround + stats + f.rows + f.moreRows + f.notes + f.moreNotes;
                const std::string where = std::to_string(height) + "/" + std::to_string(rows) + "/"
                                          + std::to_string(notes);
                ASSERT_LE(used, height) << where;
                ASSERT_EQ(f.moreRows, f.rows < rows) << where;
                ASSERT_EQ(f.moreNotes, f.notes < notes) << where;
                // A cut screen uses all of its lines.
                if (f.moreRows || f.moreNotes) {
                    ASSERT_EQ(used, height) << where;
                }
            }
        }
    }
}

TEST(LiveTableFit, SaysHowManyRowsAreLeftOutAndHowManyOfThemAreGivenUp)
{
    const struct {
        qint64 hidden, givenUp;
        const char *line;
    } cases[] = {
        {4962, 3, "... 4,962 more, 3 given up"},
        {7, 0, "... 7 more"},
        {999, 0, "... 999 more"},
        {1000, 1000, "... 1,000 more, 1,000 given up"},
        {1234567, 12, "... 1,234,567 more, 12 given up"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MoreRowsLine(c.hidden, c.givenUp).toStdString(), c.line);
}

Variable Register(int number, const QString &label = QString())
{
    Variable v;
    QString error;
    EXPECT_TRUE(ParseDeviceText(QStringLiteral("D%1").arg(number), &v.device, &error))
        << qPrintable(error);
    v.number = number;
    v.label = label;
    return v;
}

// The lines of a screen without its cursor and erase sequences.
QStringList ScreenLines(QString screen)
{
    for (const char *sequence : {"\x1b[H", "\x1b[K", "\x1b[J"})
        screen.remove(QLatin1String(sequence));
    QStringList lines = screen.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // after the last line's end
    return lines;
}

TEST(LiveTableFit, AScreenOfFiveThousandTagsShowsItsFirstRowsAndCountsTheGivenUpBelow)
{
    QVector<Variable> variables;
    LiveSnapshot s;
    for (int n = 0; n < 5000; ++n) {
        variables << Register(n, n == 1 ? QString(200, QLatin1Char('x')) : QString());
        s.values << QByteArray(2, char(n));
        // one given up on the screen, three below it
        const bool givenUp = n == 2 || n == 100 || n == 2500 || n == 4999;
        s.states << (givenUp ? VarState::GivenUp : VarState::Ok);
    }
    s.notes << QStringLiteral("line speed: 9600 baud");
    const QStringList stats {QStringLiteral("requests 1"), QStringLiteral("no reply 0")};
    const QStringList lines = ScreenLines(
        FittedTableScreen(QStringLiteral("the title"), variables, s, stats, TerminalSize {24, 80}));

    ASSERT_EQ(lines.size(), 23);  // the 24th holds the cursor
    EXPECT_EQ(lines[0], QStringLiteral("the title"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("variable"))) << qPrintable(lines[2]);
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(lines[3 + i].startsWith(QStringLiteral("D%1 ").arg(i)))
            << qPrintable(lines[3 + i]);
    EXPECT_EQ(lines[18], QStringLiteral("... 4,985 more, 3 given up"));
    EXPECT_EQ(lines.mid(20, 2), stats);
    EXPECT_EQ(lines[22], s.notes[0]);
    for (const QString &line : lines)
        EXPECT_LE(line.size(), 80) << qPrintable(line);

    // A terminal of unknown size is shown everything, as before.
    EXPECT_EQ(ScreenLines(FittedTableScreen(QStringLiteral("t"), variables, s, stats, {})).size(),
              5000 + 4 + 3);
}

TEST(LiveTableFit, AVariableOfManyRowsIsCutWithinItAndItsHiddenRowsCounted)
{
    Variable v;
    QString error;
    ASSERT_TRUE(ParseDeviceText(QStringLiteral("D0:30"), &v.device, &error)) << qPrintable(error);
    LiveSnapshot s;
    s.values << QByteArray(60, '\0');
    s.states << VarState::GivenUp;
    const QStringList lines = ScreenLines(FittedTableScreen(
        QStringLiteral("t"), {v}, s, {QStringLiteral("stats")}, TerminalSize {12, 80}));
    // 12 lines: 5 around, 1 of statistics, 5 rows and the summary
    ASSERT_EQ(lines.size(), 11);
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("D4 "))) << qPrintable(lines[7]);
    EXPECT_EQ(lines[8], QStringLiteral("... 25 more, 25 given up"));
}

TEST(ResizeWatch, NotesASizeChangeOnceAndGivesTheSignalBackAfterwards)
{
    struct sigaction before { };
    sigaction(SIGWINCH, nullptr, &before);
    {
        ResizeWatch watch;
        EXPECT_FALSE(watch.Take());
        raise(SIGWINCH);
        EXPECT_TRUE(watch.Take());
        EXPECT_FALSE(watch.Take());  // noted once
        raise(SIGWINCH);
        raise(SIGWINCH);
        EXPECT_TRUE(watch.Take());
        EXPECT_FALSE(watch.Take());
    }
    struct sigaction after { };
    sigaction(SIGWINCH, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace

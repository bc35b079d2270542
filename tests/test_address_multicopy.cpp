// SPDX-License-Identifier: MIT
// AddrMutilCopy: (area, start, count, step, language) -> (texts, numbers,
// question), for every area's text form and end, the silent language codes,
// areas outside the catalogue, and numbers that leave the int range.
#include "fx3u_driver.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

namespace {

const char kQuestionZh[] = "复制已超出地址最大限制, 是否继续复制?";
const char kQuestionEn[] =
    "Copy has exceeded the maximum limit of the address, and whether to continue copying?";

struct CopyCase {
    const char *area;
    int start;
    int count;
    int step;
    int language;
    std::vector<std::string> texts;
    std::vector<int> numbers;
    const char *question;  // "" when no copy passed the end, or silent
};

std::ostream &operator<<(std::ostream &os, const CopyCase &c)
{
    return os << "(" << c.area << ", " << c.start << ", " << c.count << ", " << c.step << ", "
              << c.language << ")";
}

class AddrMutilCopyTest : public ::testing::TestWithParam<CopyCase> { };

TEST_P(AddrMutilCopyTest, GivesTextsNumbersAndQuestion)
{
    const CopyCase &c = GetParam();
    // Previous contents must go.
    QList<QString> texts {"stale", "stale"};
    QVector<int> numbers {-5, -6, -7};
    const QString question = AddrMutilCopy(QString::fromUtf8(c.area), c.start, c.count, c.step,
                                           texts, numbers, c.language);

    std::vector<std::string> gotTexts;
    for (const QString &t : texts)
        gotTexts.push_back(t.toStdString());
    EXPECT_EQ(gotTexts, c.texts);
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), c.numbers);
    EXPECT_EQ(question.toStdString(), std::string(c.question));
    EXPECT_FALSE(question.isNull());
}

const CopyCase kEdgeCases[] = {
    {"X", 15, 3, 1, 1, {"20", "21", "22"}, {16, 17, 18}, ""},
    {"X", 254, 3, 1, 1, {"377", "377", "377"}, {255, 256, 256}, kQuestionEn},
    {"S", 998, 3, 1, 0, {"999", "999", "999"}, {999, 1000, 1000}, kQuestionZh},
    {"SM", 8255, 2, 1, 1, {"8255", "8255"}, {8256, 8256}, kQuestionEn},
    {"D_bit", 165, 2, 10, 1, {"10.15", "11.09"}, {175, 185}, ""},
    {"D_bit", 174, 2, 1, 1, {"10.15", "11.00"}, {175, 176}, ""},
    {"D_bit", 100 * 16, 1, 5, 1, {"100.05"}, {1605}, ""},
    {"D_bit",
     7999 * 16 + 14,
     3,
     1,
     1,
     {"7999.15", "7999.15", "7999.15"},
     {7999 * 16 + 15, 128000, 128000},
     kQuestionEn},
    {"D", 10, 3, 0, 1, {"10", "10", "10"}, {10, 10, 10}, ""},
    {"D", 10, 0, 1, 1, {}, {}, ""},
    {"D", 7999, 0, 1, 1, {}, {}, ""},
    {"X", 300, -4, 1, 0, {}, {}, ""},
    {"M", 0, INT_MIN, 1, 1, {}, {}, ""},
    {"Q", 1, 3, 1, 1, {}, {}, ""},
    {"x", 1, 3, 1, 0, {}, {}, ""},
    {"", 1, 3, 1, 0, {}, {}, ""},
    {"Q", INT_MAX, 3, INT_MAX, 1, {}, {}, ""},
};
INSTANTIATE_TEST_SUITE_P(Edges, AddrMutilCopyTest, ::testing::ValuesIn(kEdgeCases));

// Each area: the last address formatted, then one copy past the end.
const CopyCase kEndCases[] = {
    {"X", 0, 2, 8, 1, {"10", "20"}, {8, 16}, ""},
    {"Y", 254, 2, 1, 1, {"377", "377"}, {255, 256}, kQuestionEn},
    {"Y", 7, 1, 1, 1, {"10"}, {8}, ""},
    {"M", 7998, 2, 1, 1, {"7999", "7999"}, {7999, 8000}, kQuestionEn},
    {"M", 0, 2, 100, 1, {"100", "200"}, {100, 200}, ""},
    {"SM", 8254, 2, 1, 0, {"8255", "8255"}, {8255, 8256}, kQuestionZh},
    {"SM", 8000, 2, 5, 1, {"8005", "8010"}, {8005, 8010}, ""},
    {"S", 0, 1, 999, 1, {"999"}, {999}, ""},
    {"T", 254, 2, 1, 1, {"255", "255"}, {255, 256}, kQuestionEn},
    {"C", 254, 2, 1, 0, {"255", "255"}, {255, 256}, kQuestionZh},
    {"D", 7998, 2, 1, 0, {"7999", "7999"}, {7999, 8000}, kQuestionZh},
    {"D_bit", 0, 2, 16, 1, {"1.00", "2.00"}, {16, 32}, ""},
    {"SD", 8254, 2, 1, 1, {"8255", "8255"}, {8255, 8256}, kQuestionEn},
    {"SD", 8100, 1, 1, 1, {"8101"}, {8101}, ""},
    {"R", 32766, 2, 1, 1, {"32767", "32767"}, {32767, 32768}, kQuestionEn},
    {"TV", 254, 2, 1, 1, {"255", "255"}, {255, 256}, kQuestionEn},
    {"CV", 198, 2, 1, 1, {"199", "199"}, {199, 200}, kQuestionEn},
    {"32CV", 200, 1, 55, 1, {"255"}, {255}, ""},
    {"32CV", 254, 2, 1, 0, {"255", "255"}, {255, 256}, kQuestionZh},
    {"M", 7990, 3, 5, 1, {"7995", "7999", "7999"}, {7995, 8000, 8000}, kQuestionEn},
};
INSTANTIATE_TEST_SUITE_P(Ends, AddrMutilCopyTest, ::testing::ValuesIn(kEndCases));

// Codes other than 0 and 1 give the same entries and no question.
const CopyCase kSilentCases[] = {
    {"X", 254, 3, 1, 2, {"377", "377", "377"}, {255, 256, 256}, ""},
    {"D_bit", 7999 * 16 + 15, 1, 1, -1, {"7999.15"}, {128000}, ""},
    {"CV", 199, 1, 1, 99, {"199"}, {200}, ""},
};
INSTANTIATE_TEST_SUITE_P(Silent, AddrMutilCopyTest, ::testing::ValuesIn(kSilentCases));

// The lower end is not checked and numbers are written unsigned; a D_bit
// number splits into register and bit by truncating division.
const CopyCase kNegativeCases[] = {
    {"M", 0, 2, -1, 1, {"4294967295", "4294967294"}, {-1, -2}, ""},
    {"X", 0, 1, -1, 1, {"37777777777"}, {-1}, ""},
    {"SM", 8000, 1, -8001, 1, {"4294967295"}, {-1}, ""},
    {"D_bit", 0, 1, -16, 1, {"4294967295.00"}, {-16}, ""},
    {"D_bit", 0, 1, -1, 1, {"0.4294967295"}, {-1}, ""},
};
INSTANTIATE_TEST_SUITE_P(Negative, AddrMutilCopyTest, ::testing::ValuesIn(kNegativeCases));

// Sums beyond the int range count as past the end, in either direction.
const CopyCase kOverflowCases[] = {
    {"M", INT_MAX, 2, INT_MAX, 1, {"7999", "7999"}, {8000, 8000}, kQuestionEn},
    {"M", INT_MAX, 1, 0, 1, {"7999"}, {8000}, kQuestionEn},
    {"X", INT_MIN, 1, -1, 0, {"377"}, {256}, kQuestionZh},
    {"M", 0, 3, INT_MIN, 1, {"2147483648", "7999", "7999"}, {INT_MIN, 8000, 8000}, kQuestionEn},
    {"D", INT_MIN, 2, INT_MIN, 1, {"7999", "7999"}, {8000, 8000}, kQuestionEn},
    {"D_bit",
     127990,
     4,
     1073741824,
     1,
     {"7999.15", "7999.15", "7999.15", "7999.15"},
     {128000, 128000, 128000, 128000},
     kQuestionEn},
    {"32CV", -10, 2, -2147483638, 1, {"2147483648", "255"}, {INT_MIN, 256}, kQuestionEn},
};
INSTANTIATE_TEST_SUITE_P(Overflow, AddrMutilCopyTest, ::testing::ValuesIn(kOverflowCases));

// A count beyond the area's size gives as many copies as the area has
// addresses, whatever the count: no host count can exhaust memory.
TEST(AddrMutilCopyCount, StopsAtTheSizeOfTheArea)
{
    const std::pair<const char *, int> areas[] = {{"X", 256}, {"D", 8000}, {"32CV", 56}};
    for (const auto &a : areas) {
        for (int count : {a.second, a.second + 1, 100000, INT_MAX}) {
            QList<QString> texts;
            QVector<int> numbers;
            const QString question = AddrMutilCopy(QString::fromLatin1(a.first), 0, count, 1, texts,
                                                   numbers, 1);
            EXPECT_EQ(texts.size(), a.second) << a.first << " count " << count;
            EXPECT_EQ(numbers.size(), a.second) << a.first << " count " << count;
            EXPECT_EQ(question.isEmpty(), a.first == std::string("32CV")) << a.first;
        }
    }
}

}  // namespace

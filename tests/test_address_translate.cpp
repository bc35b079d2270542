// SPDX-License-Identifier: MIT
// Every message of the address functions reaches the user through the
// translators the runtime installs: context QObject, no disambiguation, the
// source text byte for byte.
#include "fx3u_driver.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Marks every text it is asked for in the QObject context without
// disambiguation and records the source texts; anything else it leaves alone.
class MarkingTranslator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        if (qstrcmp(context, "QObject") != 0 || disambiguation != nullptr || n != -1)
            return QString();
        asked.push_back(sourceText);
        return QStringLiteral("<<") + QString::fromUtf8(sourceText) + QStringLiteral(">>");
    }
    mutable std::vector<std::string> asked;
};

struct TranslatedCase {
    const char *what;
    std::function<QString()> call;
    const char *source;  // nullptr: no text may be produced
};

std::function<QString()> Check(const char *area, const char *address, int language, int kind)
{
    return [=] {
        int value = 0;
        return CheckAddrCorrect(area, address, &value, 1, language, kind);
    };
}

std::function<QString()> Copy(const char *area, int start, int language)
{
    return [=] {
        QList<QString> texts;
        QVector<int> numbers;
        return AddrMutilCopy(area, start, 2, 1, texts, numbers, language);
    };
}

std::vector<TranslatedCase> Cases()
{
    return {
        {"kind zh", Check("D", "1", 0, 0), "寄存器和地址类型不匹配!"},
        {"kind en", Check("X", "1", 1, 1), "The register and address type isn't match!"},
        {"empty zh", Check("X", "", 0, 0), "寄存器地址不能为空!"},
        {"empty en", Check("D", "", 1, 1), "The register address can not be null!"},
        {"space zh", Check("X", "1 ", 0, 0), "寄存器地址不能包含空格!"},
        {"space en", Check("D", "1 ", 1, 1), "The register address can not contain spaces!"},
        {"no area zh", Check("Q", "1", 0, 1), "无此寄存器!"},
        {"no area en", Check("Q", "1", 1, 1), "Didn't have this register!"},
        {"format zh", Check("D_bit", "8000.0", 0, 0),
         "地址格式:ddd.DD, 范围:0.0~7999.15, DD位地址0~15"},
        {"format en", Check("SD", "7999", 1, 1), "Address Format:dddd, range:8000~8255"},
        {"question zh", Copy("M", 7999, 0), "复制已超出地址最大限制, 是否继续复制?"},
        {"question en", Copy("X", 255, 1),
         "Copy has exceeded the maximum limit of the address, and whether to continue copying?"},
        {"valid", Check("M", "1", 1, 0), nullptr},
        {"silent check", Check("Q", "1", 2, 1), nullptr},
        {"silent copy", Copy("X", 255, 2), nullptr},
        {"copy inside", Copy("X", 0, 1), nullptr},
    };
}

TEST(AddressMessages, PassThroughTheInstalledTranslator)
{
    int argc = 1;
    char name[] = "test_address";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    MarkingTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));

    for (const TranslatedCase &c : Cases()) {
        SCOPED_TRACE(c.what);
        translator.asked.clear();
        const QString message = c.call();
        if (c.source) {
            EXPECT_EQ(message.toStdString(), std::string("<<") + c.source + ">>");
            EXPECT_EQ(translator.asked, std::vector<std::string> {c.source});
        } else {
            EXPECT_EQ(message.toStdString(), "");
            EXPECT_TRUE(translator.asked.empty());
        }
    }

    // Without the translator the source text comes back unchanged.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(CheckAddrCorrect("Q", "1", nullptr, 1, 0, 1).toStdString(), "无此寄存器!");
}

}  // namespace

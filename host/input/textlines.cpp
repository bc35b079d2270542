// SPDX-License-Identifier: MIT
#include "host/input/textlines.h"

#include <QRegularExpression>

namespace fxhost {
namespace {

// Tabs, line and page breaks are text; any other control character (a NUL
// above all) means the file is not text, and it would reach the terminal in
// a description.
bool IsTextCharacter(QChar c)
{
    const ushort u = c.unicode();
    return u >= 0x20 ? u != 0x7F : u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == '\v';
}

}  // namespace

QStringList SplitTextLines(const QString &content)
{
    static const QRegularExpression kLineEnd(QStringLiteral("\r\n|\r|\n"));
    return content.split(kLineEnd);
}

int FirstNonTextColumn(const QString &line)
{
    for (int i = 0; i < line.size(); ++i) {
        if (!IsTextCharacter(line.at(i)))
            return i + 1;
    }
    return 0;
}

QString NotTextMessage(const QString &line, int column)
{
    return QStringLiteral("not a text file (control character 0x%1 in column %2)")
        .arg(line.at(column - 1).unicode(), 2, 16, QLatin1Char('0'))
        .arg(column);
}

}  // namespace fxhost

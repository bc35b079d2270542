// SPDX-License-Identifier: MIT
// The lines of a file a person writes (tag files, configuration files):
// where they end, and what makes a file not text.
#ifndef FXHOST_TEXTLINES_H
#define FXHOST_TEXTLINES_H

#include <QString>
#include <QStringList>

namespace fxhost {

// Lines end with LF, CRLF or a lone CR alike.
QStringList SplitTextLines(const QString &content);

// The column (from 1) of the first control character other than a tab or a
// line or page break; 0 when there is none.
int FirstNonTextColumn(const QString &line);

// "not a text file (control character 0x00 in column 3)", for that column.
QString NotTextMessage(const QString &line, int column);

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
#include "host/input/tags.h"

#include "host/input/textlines.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace fxhost {

// Reads tag files into Tag entries: ReadTagFile loads and decodes the bytes, and ParseTags takes
// them line by line, drops comments and hands the first word to ParseDeviceText. Tags are appended
// as they are read, so those ahead of a bad line remain in the caller's list.
bool ParseTags(const QString &content, const QString &fileName, QVector<Tag> *tags, QString *error)
{
    static const QRegularExpression kSpace(QStringLiteral("\\s+"));
    const QStringList lines = SplitTextLines(content);
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        // Columns count from 1, so 0 can mean that the line is clean text.
        if (const int column = FirstNonTextColumn(line)) {
            *error = QStringLiteral("%1:%2: %3")
                         .arg(fileName)
                         .arg(i + 1)
                         .arg(NotTextMessage(line, column));
            return false;
        }
        // Cut before trimming, so a line holding only a comment becomes empty and is skipped.
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // "D0:2   running counter" splits into "D0:2" and the label "running counter"; -1 means
        // there is no label.
        const int gap = line.indexOf(kSpace);
        Tag tag;
        QString message;
        if (!ParseDeviceText(gap < 0 ? line : line.left(gap), &tag.device, &message)) {
            *error = QStringLiteral("%1:%2: %3").arg(fileName).arg(i + 1).arg(message);
            return false;
        }
        if (gap >= 0)
            tag.label = line.mid(gap).trimmed();
        tag.origin = QStringLiteral("%1:%2").arg(fileName).arg(i + 1);
        tags->append(tag);
    }
    return true;
}

bool ReadTagFile(const QString &path, QVector<Tag> *tags, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // With its size, so that a NUL byte does not end the text early.
    const QByteArray bytes = file.readAll();
    return ParseTags(QString::fromUtf8(bytes.constData(), bytes.size()), path, tags, error);
}

}  // namespace fxhost

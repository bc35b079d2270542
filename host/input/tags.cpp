#include "host/input/tags.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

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

int FirstNonTextColumn(const QString &line)
{
    for (int i = 0; i < line.size(); ++i) {
        if (!IsTextCharacter(line.at(i)))
            return i + 1;
    }
    return 0;
}

}  // namespace

bool ParseTags(const QString &content, const QString &fileName, QVector<Tag> *tags, QString *error)
{
    static const QRegularExpression kSpace(QStringLiteral("\\s+"));
    static const QRegularExpression kLineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = content.split(kLineEnd);
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (const int column = FirstNonTextColumn(line)) {
            *error = QStringLiteral("%1:%2: not a text file (control character 0x%3 in column %4)")
                         .arg(fileName)
                         .arg(i + 1)
                         .arg(line.at(column - 1).unicode(), 2, 16, QLatin1Char('0'))
                         .arg(column);
            return false;
        }
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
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

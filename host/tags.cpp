#include "host/tags.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace fxhost {

bool ParseTags(const QString &content, const QString &fileName, QVector<Tag> *tags, QString *error)
{
    static const QRegularExpression kSpace(QStringLiteral("\\s+"));
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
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
        tags->append(tag);
    }
    return true;
}

bool ReadTagFile(const QString &path, QVector<Tag> *tags, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return ParseTags(QString::fromUtf8(file.readAll()), path, tags, error);
}

}  // namespace fxhost

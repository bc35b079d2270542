// SPDX-License-Identifier: MIT
#include "host/input/configfile.h"

#include "host/input/textlines.h"

#include <QFile>
#include <QFileInfo>

namespace fxhost {
namespace {

enum class Section { None, Host, Variables };

struct Sections {
    Section current = Section::None;
    int hostLine = 0;  // where each began; 0: not yet
    int variablesLine = 0;
};

QString WithoutComment(QString line)
{
    const int hash = line.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        line.truncate(hash);
    return line.trimmed();
}

// A "[name]" line: the section it opens, or a message.
bool OpenSection(const QString &line, int number, Sections *s, QString *message)
{
    const QString name = line.mid(1, line.size() - 2).trimmed();
    int *began = nullptr;
    if (name == QLatin1String("fxhost")) {
        s->current = Section::Host;
        began = &s->hostLine;
    } else if (name == QLatin1String("variables")) {
        s->current = Section::Variables;
        began = &s->variablesLine;
    } else {
        *message = QStringLiteral("unknown section [%1]: the sections are [fxhost] and "
                                  "[variables]")
                       .arg(name);
        return false;
    }
    if (*began != 0) {
        *message =
            QStringLiteral("section [%1] a second time (first on line %2)").arg(name).arg(*began);
        return false;
    }
    *began = number;
    return true;
}

bool ReadSetting(const QString &line, int number, QVector<ConfigSetting> *settings,
                 QString *message)
{
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) {
        *message = QStringLiteral("'%1' is not a 'key = value' line").arg(line);
        return false;
    }
    const QString key = line.left(equals).trimmed();
    if (key.isEmpty()) {
        *message = QStringLiteral("a value without a key");
        return false;
    }
    settings->append({key, line.mid(equals + 1).trimmed(), number});
    return true;
}

// Checks one line, and takes it when it opens a section or is a setting.
// A variable's line is kept in `variableLines`, at its own number.
bool ReadLine(const QString &raw, int number, Sections *s, ConfigFile *config,
              QStringList *variableLines, QString *message)
{
    if (raw.size() > kConfigLineLimit) {
        *message = QStringLiteral("a line of more than %1 characters: not a configuration file")
                       .arg(kConfigLineLimit);
        return false;
    }
    if (const int column = FirstNonTextColumn(raw)) {
        *message = NotTextMessage(raw, column);
        return false;
    }
    const QString line = WithoutComment(raw);
    if (line.isEmpty())
        return true;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
        return OpenSection(line, number, s, message);
    switch (s->current) {
    case Section::None:
        *message = QStringLiteral("'%1' before the first section: begin with [fxhost] or "
                                  "[variables]")
                       .arg(line);
        return false;
    case Section::Host:
        return ReadSetting(line, number, &config->settings, message);
    case Section::Variables:
        (*variableLines)[number - 1] = raw;
        return true;
    }
    return true;
}

}  // namespace

bool ParseConfig(const QString &content, const QString &fileName, ConfigFile *config,
                 QString *error)
{
    const QStringList lines = SplitTextLines(content);
    ConfigFile parsed;
    parsed.name = fileName;
    Sections sections;
    // The variables' lines where they stand and every other line blank, so
    // that the tag file's parser numbers them as the file does.
    QStringList variableLines;
    variableLines.reserve(lines.size());
    for (int i = 0; i < lines.size(); ++i)
        variableLines.append(QString());
    for (int i = 0; i < lines.size(); ++i) {
        QString message;
        if (!ReadLine(lines.at(i), i + 1, &sections, &parsed, &variableLines, &message)) {
            *error = QStringLiteral("%1:%2: %3").arg(fileName).arg(i + 1).arg(message);
            return false;
        }
    }
    if (!ParseTags(variableLines.join(QLatin1Char('\n')), fileName, &parsed.variables, error))
        return false;
    *config = parsed;
    return true;
}

bool ReadConfigFile(const QString &path, ConfigFile *config, QString *error)
{
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("%1: a directory, not a configuration file").arg(path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // One byte past the limit tells a file that is too long; a device
    // without end is not read on.
    const QByteArray bytes = file.read(kConfigByteLimit + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    const QString content = QString::fromUtf8(bytes.constData(), int(bytes.size()));
    if (bytes.size() <= kConfigByteLimit)
        return ParseConfig(content, path, config, error);
    // Too long: its whole lines are judged first, so that a line that is
    // too long or not text is named as such; the cut one only by its length.
    QStringList lines = SplitTextLines(content);
    const QString cut = lines.takeLast();
    if (!ParseConfig(lines.join(QLatin1Char('\n')), path, config, error))
        return false;
    const QString what =
        cut.size() > kConfigLineLimit
            ? QStringLiteral("a line of more than %1 characters").arg(kConfigLineLimit)
            : QStringLiteral("more than %1 bytes").arg(kConfigByteLimit);
    *error = QStringLiteral("%1:%2: %3: not a configuration file")
                 .arg(path)
                 .arg(lines.size() + 1)
                 .arg(what);
    return false;
}

}  // namespace fxhost

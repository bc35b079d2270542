// SPDX-License-Identifier: MIT
#include "host/log/log.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>
#include <sys/stat.h>

namespace fxhost {

bool IsJournalStream(FILE *to)
{
    const char *named = std::getenv("JOURNAL_STREAM");
    if (!named || !to)
        return false;
    const QList<QByteArray> parts = QByteArray(named).split(':');
    if (parts.size() != 2)
        return false;
    bool devOk = false;
    bool inoOk = false;
    const qulonglong device = parts[0].toULongLong(&devOk);
    const qulonglong inode = parts[1].toULongLong(&inoOk);
    struct stat st { };
    return devOk && inoOk && fstat(fileno(to), &st) == 0 && qulonglong(st.st_dev) == device
           && qulonglong(st.st_ino) == inode;
}

void LogLine(FILE *to, LogLevel level, const QString &text)
{
    const QByteArray priority = IsJournalStream(to) ? "<" + QByteArray::number(int(level)) + ">"
                                                    : QByteArray();
    for (const QString &line : text.split(QLatin1Char('\n')))
        std::fprintf(to, "%sfxhost: %s\n", priority.constData(), qPrintable(line));
    std::fflush(to);
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
#include "host/mqtt/idjournal.h"

#include "host/mqtt/jsonencoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace fxhost {
namespace {

// Keeps the answers to write commands as JSON lines that outlast the process. Open reads the old
// lines back through ResultFromObject, writes the newest ones to a fresh file and leaves that open
// for appending. Append then adds one line per answer, so Open has to come first.
QByteArray LineOf(const QString &key, const WriteResult &result)
{
    const QJsonObject o {{QStringLiteral("key"), key},
                         {QStringLiteral("result"), ResultObject(result)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

bool IdJournal::Open(const QString &dir, int keep, QVector<QPair<QString, WriteResult>> *answers,
                     QString *error)
{
    const QString path = dir + QStringLiteral("/ids.jsonl");
    QFile old(path);
    if (old.open(QIODevice::ReadOnly)) {
        while (!old.atEnd()) {
            const QJsonObject o = QJsonDocument::fromJson(old.readLine()).object();
            WriteResult r;
            const QString key = o.value(QStringLiteral("key")).toString();
            // A torn last line is left out.
            if (!key.isEmpty()
                && ResultFromObject(o.value(QStringLiteral("result")).toObject(), &r))
                answers->append({key, r});
        }
        old.close();
    }
    // Oldest come first, so the surplus goes from the front: 12 answers with a keep of 10 lose the
    // first two.
    if (answers->size() > keep)
        answers->remove(0, answers->size() - keep);
    // QSaveFile replaces the old file only in commit(), so a failure before that leaves the
    // earlier answers on disk.
    QSaveFile cut(path);
    if (!cut.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("--mqtt-queue %1: %2").arg(dir, cut.errorString());
        return false;
    }
    for (const auto &a : *answers)
        cut.write(LineOf(a.first, a.second));
    if (!cut.commit()) {
        *error = QStringLiteral("--mqtt-queue %1: %2").arg(dir, cut.errorString());
        return false;
    }
    // Opened after the commit, as a handle taken earlier would still point at the replaced file.
    file_ = std::make_unique<QFile>(path);
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("--mqtt-queue %1: %2").arg(dir, file_->errorString());
        return false;
    }
    return true;
}

void IdJournal::Append(const QString &key, const WriteResult &result)
{
    if (!file_)
        return;
    file_->write(LineOf(key, result));
    // Hands the line to the system at once, so that a crash of the process does not lose it.
    file_->flush();
}

}  // namespace fxhost

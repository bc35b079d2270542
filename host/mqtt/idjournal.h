// SPDX-License-Identifier: MIT
// With --mqtt-queue DIR, the answers to write commands are kept in DIR too,
// so that a command repeated after a restart of fxhost is answered as
// before and not written again. One JSON line per answer; the file is cut
// to the last ones remembered when it is opened. Only the gateway's sender
// thread writes it.
#ifndef FXHOST_IDJOURNAL_H
#define FXHOST_IDJOURNAL_H

#include "host/mqtt/encoding.h"

#include <QFile>
#include <QPair>
#include <QVector>

#include <memory>

namespace fxhost {

class IdJournal {
public:
    // The answers a run before left, oldest first, at most `keep`; false
    // with why when the file cannot be written.
    bool Open(const QString &dir, int keep, QVector<QPair<QString, WriteResult>> *answers,
              QString *error);
    void Append(const QString &key, const WriteResult &result);

private:
    std::unique_ptr<QFile> file_;
};

}  // namespace fxhost

#endif

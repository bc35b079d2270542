// SPDX-License-Identifier: MIT
#include "cli/helptext.h"

#include <QCoreApplication>
#include <QStringList>

namespace fxcli {

QString HelpText(const QCommandLineParser &p, const QString &program)
{
    QString text = p.helpText();
    const QString invoked = QCoreApplication::arguments().value(0);
    const QString usage = QStringLiteral("Usage: ");
    // An empty name would match on the bare prefix, so program would be inserted rather than
    // replace anything; help that starts otherwise, such as a translated usage line, is returned
    // unchanged.
    if (!invoked.isEmpty() && text.startsWith(usage + invoked))
        text.replace(usage.size(), invoked.size(), program);
    return text;
}

}  // namespace fxcli

// SPDX-License-Identifier: MIT
// What fxhost and fxsim say alike on their command lines.
#ifndef FXCLI_HELPTEXT_H
#define FXCLI_HELPTEXT_H

#include <QCommandLineParser>
#include <QString>

namespace fxcli {

// The parser's help, with the program named as installed: Qt names it by
// the path it was started with, and a deep install or build tree would push
// the usage line past the width of a screen.
QString HelpText(const QCommandLineParser &p, const QString &program);

}  // namespace fxcli

#endif

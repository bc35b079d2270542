// SPDX-License-Identifier: MIT
// fxhost from its arguments to its exit status: load the driver, check the
// variables with it, bring up the line, hand over the settings and run.
#ifndef FXHOST_APP_H
#define FXHOST_APP_H

#include <QStringList>
#include <csignal>
#include <cstdio>

namespace fxhost {

// `stop` becomes non-zero when the program is asked to end.
int RunHost(const QStringList &arguments, const QString &programDir,
            const volatile std::sig_atomic_t *stop, FILE *out, FILE *err);

}  // namespace fxhost

#endif

// SPDX-License-Identifier: MIT
// The [fxhost] settings of a configuration file as the command-line
// arguments they stand for: `port = /dev/ttyUSB0` is --port=/dev/ttyUSB0,
// `once = true` is --once (false: left out). A key is set once, but for the
// options that repeat on the command line (--write, say), which may be set
// on as many lines.
#ifndef FXHOST_CONFIGOPTIONS_H
#define FXHOST_CONFIGOPTIONS_H

#include "host/input/configfile.h"

#include <QMap>
#include <QStringList>
#include <QVector>

namespace fxhost {

// A long option as the file may set it.
struct OptionForm {
    QString name;
    bool takesValue = false;  // else a flag: true or false
    bool repeats = false;
};

struct ConfigArguments {
    QStringList arguments;  // in the file's order
    QMap<QString, int> lines;  // the line of each key's first setting
};

// The arguments of every setting whose key is not in `overridden` (set on
// the command line, which wins). False with "file:line: message" at the first
// unknown or repeated key, or a value the form cannot take.
bool ArgumentsOfConfig(const ConfigFile &config, const QVector<OptionForm> &forms,
                       const QStringList &overridden, ConfigArguments *out, QString *error);

}  // namespace fxhost

#endif

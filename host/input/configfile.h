// SPDX-License-Identifier: MIT
// fxhost's configuration file (--config): the long options and the
// variables of a run in one file, e.g.
//     [fxhost]
//     port = /dev/ttyUSB0     # a long option's name, without the dashes
//     interval = 200
//     [variables]
//     D100 motor speed        # a tag file's line
// Everything after '#' is a comment, blank lines are ignored. This reads
// the form only; which keys and values an option takes is the command
// line's to say (configoptions.h).
#ifndef FXHOST_CONFIGFILE_H
#define FXHOST_CONFIGFILE_H

#include "host/input/tags.h"

#include <QString>
#include <QVector>

namespace fxhost {

// Longer lines, or more bytes, and it is no configuration file: the limits
// keep a wrong name (a device, a log) from being read to the end.
constexpr int kConfigLineLimit = 4096;
constexpr qint64 kConfigByteLimit = 1024 * 1024;

struct ConfigSetting {
    QString key;
    QString value;  // trimmed; empty when nothing follows the '='
    int line = 0;
};

struct ConfigFile {
    QString name;  // as the messages name it
    QVector<ConfigSetting> settings;  // of [fxhost], in the file's order
    QVector<Tag> variables;  // of [variables], parsed as a tag file is
};

// False with "name:line: message" at the first bad line: text outside a
// section, an unknown or repeated section, a line without '=' or key, a
// line over the limit, a control character, a bad variable.
bool ParseConfig(const QString &content, const QString &fileName, ConfigFile *config,
                 QString *error);
bool ReadConfigFile(const QString &path, ConfigFile *config, QString *error);

}  // namespace fxhost

#endif

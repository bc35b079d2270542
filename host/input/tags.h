// SPDX-License-Identifier: MIT
// Tag files: one variable per line, a device text and an optional
// description, e.g.
//     D0:2      running counter
//     X0:8      inputs
// Blank lines and everything after '#' are ignored.
#ifndef FXHOST_TAGS_H
#define FXHOST_TAGS_H

#include "host/input/devicetext.h"

#include <QString>
#include <QVector>

namespace fxhost {

struct Tag {
    DeviceText device;
    QString label;
    QString origin;  // "name:line" of a tag file; empty on the command line
};

// Lines end with LF, CRLF or a lone CR alike.
// False with "name:line: message" at the first bad line; a control character
// other than a tab or a line break (a NUL, say) makes a file that is not text.
bool ParseTags(const QString &content, const QString &fileName, QVector<Tag> *tags, QString *error);
bool ReadTagFile(const QString &path, QVector<Tag> *tags, QString *error);

}  // namespace fxhost

#endif

// Serial line settings and the reply time-out they imply.
#ifndef FXHOST_LINESETTINGS_H
#define FXHOST_LINESETTINGS_H

#include "serial/line.h"

#include <QString>
#include <QtGlobal>

namespace fxhost {

using fxserial::LineSettings;

// One character on the line in whole microseconds, rounded up.
qint64 WholeCharTimeUs(const LineSettings &line);

// Time-out for a reply when the user gives none: the request and the whole
// reply at line speed, half as much again, plus the controller's turnaround.
int DefaultReplyTimeoutMs(const LineSettings &line, int requestLength, int replyLength);

// "even", "odd", "none" (or E, O, N) to 'E', 'O', 'N'; 0 when unknown.
char ParityFromName(const QString &name);

}  // namespace fxhost

#endif

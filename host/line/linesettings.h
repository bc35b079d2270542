// SPDX-License-Identifier: MIT
// Serial line settings and the reply time-out they imply.
#ifndef FXHOST_LINESETTINGS_H
#define FXHOST_LINESETTINGS_H

#include "fx3u_driver.h"
#include "serial/line.h"

#include <QString>
#include <QtGlobal>

namespace fxhost {

using fxserial::LineSettings;

// One character on the line in whole microseconds, rounded up.
qint64 WholeCharTimeUs(const LineSettings &line);

// The controller's longest answer time when the user gives none: the FX3
// watchdog's default, which no scan, and so no answer, outlasts.
constexpr int kDefaultAnswerMs = FX3U_DEFAULT_ANSWER_MS;

// Time-out for a reply when the user gives none: the request and the whole
// reply at line speed, half as much again, plus the controller's longest
// answer time, as the host interface's checklist reckons it.
int DefaultReplyTimeoutMs(const LineSettings &line, int requestLength, int replyLength,
                          int answerMs);

// The character format as people write it: "7E1".
QString FormatText(const LineSettings &line);

// "even", "odd", "none" (or E, O, N) to 'E', 'O', 'N'; 0 when unknown.
char ParityFromName(const QString &name);

}  // namespace fxhost

#endif

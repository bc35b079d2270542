// SPDX-License-Identifier: MIT
// fxhost's events on stderr, one line each: "fxhost: text". Where stderr is
// systemd's journal (a service's), each line begins with its syslog
// priority, "<3>" for an error, so that the journal files it by priority;
// on a terminal or in a file the lines are plain.
#ifndef FXHOST_LOG_H
#define FXHOST_LOG_H

#include <QString>

#include <cstdio>

namespace fxhost {

enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// True when `to` is the stream the journal gave this process: systemd names
// its device and inode in $JOURNAL_STREAM ("DEVICE:INODE"), which a child
// may inherit with another stderr, so both must match.
bool IsJournalStream(FILE *to);

// The text on `to` and flushed, a line for each of its lines, each with
// "fxhost: " and, on the journal, its priority before it.
void LogLine(FILE *to, LogLevel level, const QString &text);

}  // namespace fxhost

#endif

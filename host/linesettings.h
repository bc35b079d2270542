// Serial line settings and the reply time-out they imply.
#ifndef FXHOST_LINESETTINGS_H
#define FXHOST_LINESETTINGS_H

#include <QString>
#include <QtGlobal>

namespace fxhost {

// The controller's programming port: 9600 baud, 7 data bits, even parity, 1 stop bit.
struct LineSettings {
    int baud = 9600;
    int dataBits = 7;  // 7 or 8
    char parity = 'E';  // 'E', 'O' or 'N'
    int stopBits = 1;  // 1 or 2
};

// One character on the line: start bit, data bits, parity bit, stop bits.
qint64 CharTimeUs(const LineSettings &line);

// Time-out for a reply when the user gives none: the request and the whole
// reply at line speed, half as much again, plus the controller's turnaround.
int DefaultReplyTimeoutMs(const LineSettings &line, int requestLength, int replyLength);

// "even", "odd", "none" (or E, O, N) to 'E', 'O', 'N'; 0 when unknown.
char ParityFromName(const QString &name);

}  // namespace fxhost

#endif

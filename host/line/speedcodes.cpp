// SPDX-License-Identifier: MIT
#include "host/line/speedcodes.h"

#include "host/line/linechars.h"

namespace fxhost {
namespace {

struct SpeedCode {
    int baud;
    char code;
};

const SpeedCode kSpeedCodes[] = {{19200, '1'}, {38400, '2'}, {57600, '3'}, {115200, '5'}};

}  // namespace

const QVector<int> &SwitchedRates()
{
    static const QVector<int> rates {115200, 57600, 38400, 19200};
    return rates;
}

char SpeedCodeOf(int baud)
{
    for (const SpeedCode &s : kSpeedCodes) {
        if (s.baud == baud)
            return s.code;
    }
    return 0;
}

QByteArray SpeedSwitchFrame(char code)
{
    QByteArray frame;
    frame += kStx;
    frame += 'A';
    frame += code;
    frame += kEtx;
    const unsigned sum = (unsigned('A') + unsigned(uchar(code)) + unsigned(kEtx)) & 0xFF;
    frame += QByteArray::number(sum, 16).rightJustified(2, '0').toUpper();
    return frame;
}

}  // namespace fxhost

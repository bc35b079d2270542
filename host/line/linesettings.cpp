// SPDX-License-Identifier: MIT
#include "host/line/linesettings.h"

#include <cmath>

namespace fxhost {
qint64 WholeCharTimeUs(const LineSettings &line)
{
    return qint64(std::ceil(fxserial::CharTimeUs(line)));
}

int DefaultReplyTimeoutMs(const LineSettings &line, int requestLength, int replyLength,
                          int answerMs)
{
    return Fx3uReplyTimeoutMs(qMax(requestLength, 0), qMax(replyLength, 0),
                              int(WholeCharTimeUs(line)), qMax(answerMs, 0));
}

QString FormatText(const LineSettings &line)
{
    return QStringLiteral("%1%2%3")
        .arg(line.dataBits)
        .arg(QLatin1Char(line.parity))
        .arg(line.stopBits);
}

char ParityFromName(const QString &name)
{
    // The name in any case, or its letter.
    const QString upper = name.toUpper();
    if (upper.size() == 1 && fxserial::NameOfParity(upper[0].toLatin1()))
        return upper[0].toLatin1();
    return fxserial::ParityOfName(name.toLower().toStdString());
}

}  // namespace fxhost

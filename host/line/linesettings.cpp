#include "host/line/linesettings.h"

#include <cmath>

namespace fxhost {
namespace {

struct ParityName {
    const char *name;
    const char *letter;
    char code;
};

const ParityName kParities[] = {{"even", "E", 'E'}, {"odd", "O", 'O'}, {"none", "N", 'N'}};

}  // namespace

qint64 WholeCharTimeUs(const LineSettings &line)
{
    return qint64(std::ceil(fxserial::CharTimeUs(line)));
}

int DefaultReplyTimeoutMs(const LineSettings &line, int requestLength, int replyLength,
                          int answerMs)
{
    const qint64 lineUs = WholeCharTimeUs(line) * (qMax(requestLength, 0) + qMax(replyLength, 0));
    return int((lineUs * 3 / 2 + 999) / 1000) + qMax(answerMs, 0);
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
    for (const ParityName &p : kParities) {
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String(p.letter), Qt::CaseInsensitive) == 0)
            return p.code;
    }
    return 0;
}

}  // namespace fxhost

#include "host/linesettings.h"

namespace fxhost {
namespace {

constexpr int kTurnaroundMs = 100;

struct ParityName {
    const char *name;
    const char *letter;
    char code;
};

const ParityName kParities[] = {{"even", "E", 'E'}, {"odd", "O", 'O'}, {"none", "N", 'N'}};

}  // namespace

qint64 CharTimeUs(const LineSettings &line)
{
    const int bits = 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
    return (qint64(bits) * 1000000 + line.baud - 1) / line.baud;
}

int DefaultReplyTimeoutMs(const LineSettings &line, int requestLength, int replyLength)
{
    const qint64 lineUs = CharTimeUs(line) * (qMax(requestLength, 0) + qMax(replyLength, 0));
    return int((lineUs * 3 / 2 + 999) / 1000) + kTurnaroundMs;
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

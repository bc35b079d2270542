// SPDX-License-Identifier: MIT
#include "sim/wire.h"

namespace fxsim {
namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;  // lower case is not a digit of this protocol
}

}  // namespace

void AppendHex(std::string *out, uint32_t value, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i)
        out->push_back(kDigits[(value >> (4 * i)) & 0xF]);
}

bool ParseHex(const std::string &text, size_t pos, int digits, uint32_t *value)
{
    if (pos + digits > text.size())
        return false;
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = DigitValue(text[pos + i]);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

uint8_t SumBytes(const std::string &text, size_t first, size_t last)
{
    unsigned sum = 0;
    for (size_t i = first; i <= last && i < text.size(); ++i)
        sum += static_cast<uint8_t>(text[i]);
    return static_cast<uint8_t>(sum);
}

std::string DataReply(const std::string &bytes)
{
    std::string reply(1, kStx);
    for (char b : bytes)
        AppendHex(&reply, static_cast<uint8_t>(b), 2);
    reply.push_back(kEtx);
    AppendHex(&reply, SumBytes(reply, 1, reply.size() - 1), 2);
    return reply;
}

std::optional<std::string> ParseDataReply(const std::string &reply, int count)
{
    if (count < 0 || reply.size() != size_t(2 * count) + 4 || !ChecksumMatches(reply))
        return std::nullopt;
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        uint32_t b = 0;
        if (!ParseHex(reply, 1 + 2 * size_t(i), 2, &b))
            return std::nullopt;
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

bool ChecksumMatches(const std::string &frame)
{
    const size_t n = frame.size();
    if (n < 4 || frame[0] != kStx || frame[n - 3] != kEtx)
        return false;
    uint32_t sent = 0;
    return ParseHex(frame, n - 2, 2, &sent) && sent == SumBytes(frame, 1, n - 3);
}

}  // namespace fxsim

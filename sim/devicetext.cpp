// SPDX-License-Identifier: MIT
#include "sim/devicetext.h"

#include "sim/areas.h"
#include "sim/devicemap.h"
#include "sim/memory.h"

#include <algorithm>
#include <cstring>

namespace fxsim {
namespace {

// The area whose name is the longest prefix of `text` ("SD" over "S", "CV"
// over "C", "D_bit" over "D").
const AreaFacts *LongestAreaPrefix(const std::string &text)
{
    const AreaFacts *best = nullptr;
    for (int i = 0; i < kAreaCount; ++i) {
        const AreaFacts *info = FactsOf(static_cast<Area>(i));
        const size_t n = std::strlen(info->name);
        if (text.compare(0, n, info->name) == 0 && (!best || n > std::strlen(best->name)))
            best = info;
    }
    return best;
}

// Unsigned digits of `radix` only; false on anything else or on overflow.
bool ParseDigits(const std::string &text, int radix, long long *value)
{
    if (text.empty() || text.size() > 12)
        return false;
    long long v = 0;
    for (char c : text) {
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : 99;
        if (d >= radix)
            return false;
        v = v * radix + d;
    }
    *value = v;
    return true;
}

bool ParseBitOfWord(const std::string &text, int *number)
{
    const size_t dot = text.find('.');
    long long word = 0, bit = 0;
    if (dot == std::string::npos || !ParseDigits(text.substr(0, dot), 10, &word)
        || !ParseDigits(text.substr(dot + 1), 10, &bit) || bit > 15
        || word >= StoredElements(Area::D))
        return false;
    *number = static_cast<int>(word * 16 + bit);
    return true;
}

// Decimal or 0x hexadecimal, optionally negative.
bool ParseValue(const std::string &text, long long *value)
{
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = text.substr(negative ? 1 : 0);
    const bool hex = digits.size() > 2 && digits[0] == '0'
                     && (digits[1] == 'x' || digits[1] == 'X');
    if (!ParseDigits(hex ? digits.substr(2) : digits, hex ? 16 : 10, value))
        return false;
    if (negative)
        *value = -*value;
    return true;
}

// The values an element of the area can hold, negative ones as two's complement.
bool ValueFits(Area area, long long v)
{
    if (IsBitArea(area) || area == Area::D_bit)
        return v == 0 || v == 1;
    if (area == Area::C32)
        return v >= -2147483648LL && v <= 4294967295LL;
    return v >= -32768 && v <= 65535;
}

}  // namespace

bool ParseDevice(const std::string &text, std::string *area, int *number)
{
    const AreaFacts *info = LongestAreaPrefix(text);
    if (!info)
        return false;
    const std::string address = text.substr(std::strlen(info->name));
    int n = 0;
    if (info->bitOfWord) {
        if (!ParseBitOfWord(address, &n))
            return false;
    } else {
        long long v = 0;
        if (!ParseDigits(address, info->radix, &v) || v < info->firstNumber
            || v - info->firstNumber >= StoredElements(info->area))
            return false;
        n = static_cast<int>(v - info->firstNumber);
    }
    *area = info->name;
    *number = n;
    return true;
}

bool ApplySetting(Memory &memory, const std::string &setting, std::string *error)
{
    std::string text = setting;
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    const size_t eq = text.find('=');
    std::string area;
    int number = 0;
    long long value = 0;
    if (eq == std::string::npos || !ParseDevice(text.substr(0, eq), &area, &number)) {
        *error = "not a device of the simulated memory: " + setting;
        return false;
    }
    const Area a = AreaOfName(area);
    if (!ParseValue(text.substr(eq + 1), &value) || !ValueFits(a, value)) {
        *error = "not a value for " + text.substr(0, eq) + ": " + text.substr(eq + 1);
        return false;
    }
    memory.Set(area, number, static_cast<uint32_t>(value));
    return true;
}

}  // namespace fxsim

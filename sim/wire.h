// SPDX-License-Identifier: MIT
// The controller's side of the frame text: control bytes, upper-case
// hexadecimal fields and the 8-bit sum after ETX.
#ifndef FXSIM_WIRE_H
#define FXSIM_WIRE_H

#include <cstdint>
#include <optional>
#include <string>

namespace fxsim {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kEnq = 0x05;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

// Appends `value` as `digits` upper-case hexadecimal digits, most significant first.
void AppendHex(std::string *out, uint32_t value, int digits);
// Reads `digits` upper-case hexadecimal digits at `pos`. False on any other character.
bool ParseHex(const std::string &text, size_t pos, int digits, uint32_t *value);
// Low 8 bits of the sum of the bytes at indices first .. last inclusive.
uint8_t SumBytes(const std::string &text, size_t first, size_t last);
// STX, two digits per byte, ETX, checksum.
std::string DataReply(const std::string &bytes);
// The bytes of a data reply of exactly `count` bytes with a correct
// checksum, or none.
std::optional<std::string> ParseDataReply(const std::string &reply, int count);
// A complete frame with a correct checksum: STX ... ETX s s.
bool ChecksumMatches(const std::string &frame);

}  // namespace fxsim

#endif

// SPDX-License-Identifier: MIT
#include "sim/controller.h"

#include "sim/memory.h"
#include "sim/speed.h"
#include "sim/wire.h"

#include <cstring>
#include <iterator>

namespace fxsim {
namespace {

enum class Kind { Read, Write, ForceOn, ForceOff };

struct Command {
    const char *code;  // the characters after STX that name the command
    Kind kind;
    Map map;
};

// The extended commands first: their codes begin with 'E', the classic ones
// with a digit, so no code is a prefix of another.
const Command kCommands[] = {
    {"E00", Kind::Read, Map::Device},   {"E06", Kind::Read, Map::Extension},
    {"E10", Kind::Write, Map::Device},  {"E16", Kind::Write, Map::Extension},
    {"E7", Kind::ForceOn, Map::Device}, {"E8", Kind::ForceOff, Map::Device},
    {"0", Kind::Read, Map::Classic},    {"1", Kind::Write, Map::Classic},
    {"7", Kind::ForceOn, Map::Classic}, {"8", Kind::ForceOff, Map::Classic},
};

const Command *FindCommand(const std::string &body)
{
    for (const Command &c : kCommands) {
        if (body.compare(0, std::strlen(c.code), c.code) == 0)
            return &c;
    }
    return nullptr;
}

const std::string kNakReply(1, kNak);
const std::string kAckReply(1, kAck);

// args: address (4 digits), byte count (2 digits).
std::string AnswerRead(Memory &memory, Map map, const std::string &args, int maxBytes)
{
    uint32_t address = 0, count = 0;
    if (args.size() != 6 || !ParseHex(args, 0, 4, &address) || !ParseHex(args, 4, 2, &count)
        || static_cast<int>(count) > maxBytes)
        return kNakReply;
    std::string bytes;
    if (!memory.Read(map, address, static_cast<int>(count), &bytes))
        return kNakReply;
    return DataReply(bytes);
}

// args: address (4 digits), byte count N (2 digits), 2 x N data digits.
std::string AnswerWrite(Memory &memory, Map map, const std::string &args, int maxBytes)
{
    uint32_t address = 0, count = 0;
    if (!ParseHex(args, 0, 4, &address) || !ParseHex(args, 4, 2, &count)
        || args.size() != 6 + 2 * count || static_cast<int>(count) > maxBytes)
        return kNakReply;
    std::string bytes;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t b = 0;
        if (!ParseHex(args, 6 + 2 * i, 2, &b))
            return kNakReply;
        bytes.push_back(static_cast<char>(b));
    }
    return memory.Write(map, address, bytes) ? kAckReply : kNakReply;
}

// args: the device number, low byte first (2 digits), then high byte (2 digits).
std::string AnswerForce(Memory &memory, Map map, const std::string &args, bool on)
{
    uint32_t low = 0, high = 0;
    if (args.size() != 4 || !ParseHex(args, 0, 2, &low) || !ParseHex(args, 2, 2, &high))
        return kNakReply;
    return memory.Force(map, high << 8 | low, on) ? kAckReply : kNakReply;
}

}  // namespace

std::optional<ReadRequest> ParseReadRequest(const std::string &frame)
{
    if (!ChecksumMatches(frame))
        return std::nullopt;
    const std::string body = frame.substr(1, frame.size() - 4);
    const Command *c = FindCommand(body);
    uint32_t address = 0, count = 0;
    const size_t at = c ? std::strlen(c->code) : 0;
    if (!c || c->kind != Kind::Read || body.size() != at + 6 || !ParseHex(body, at, 4, &address)
        || !ParseHex(body, at + 4, 2, &count))
        return std::nullopt;
    return ReadRequest {c->map, address, static_cast<int>(count)};
}

Controller::Controller(Memory &memory, int maxBytes) : memory_(memory), maxBytes_(maxBytes)
{
}

std::string Controller::Answer(const std::string &frame)
{
    if (frame.size() == 1 && frame[0] == kEnq)
        return kAckReply;
    if (!ChecksumMatches(frame))
        return kNakReply;
    const std::string body = frame.substr(1, frame.size() - 4);
    // The line changes its rate after the ACK has gone out: the session's
    // business, not the memory's.
    if (const int baud = SwitchedBaud(body))
        return baud > 0 ? kAckReply : kNakReply;
    const Command *c = FindCommand(body);
    if (!c)
        return kNakReply;
    const std::string args = body.substr(std::strlen(c->code));
    switch (c->kind) {
    case Kind::Read:
        return AnswerRead(memory_, c->map, args, maxBytes_);
    case Kind::Write:
        return AnswerWrite(memory_, c->map, args, maxBytes_);
    case Kind::ForceOn:
    case Kind::ForceOff:
        return AnswerForce(memory_, c->map, args, c->kind == Kind::ForceOn);
    }
    return kNakReply;
}

}  // namespace fxsim

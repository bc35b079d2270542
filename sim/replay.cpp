// SPDX-License-Identifier: MIT
#include "sim/replay.h"

#include "sim/controller.h"
#include "sim/wire.h"

namespace fxsim {
namespace {

// The host's comment on input it threw away, not an answer to anything.
bool Discarded(const CapturedPacket &p)
{
    const std::string word = "discarded";
    return p.comment.compare(0, word.size(), word) == 0
           && (p.comment.size() == word.size() || p.comment[word.size()] == ' ');
}

}  // namespace

std::vector<CapturedExchange> PairExchanges(const std::vector<CapturedPacket> &packets)
{
    std::vector<CapturedExchange> exchanges;
    bool answered = true;  // the last request has its reply (or there is none yet)
    int64_t sentUs = 0;
    for (const CapturedPacket &p : packets) {
        if (p.direction == PacketDirection::Outbound) {
            exchanges.push_back({p.data, std::string(), 0});
            sentUs = p.timeUs;
            answered = false;
        } else if (p.direction == PacketDirection::Inbound && !answered && !Discarded(p)) {
            exchanges.back().reply = p.data;
            exchanges.back().turnaroundUs = p.data.empty() ? 0 : p.timeUs - sentUs;
            answered = true;
        }
    }
    return exchanges;
}

Replay::Replay(const std::vector<CapturedExchange> &exchanges, size_t cutAt)
    : all_(exchanges), cutAt_(cutAt)
{
    for (const CapturedExchange &e : exchanges)
        queues_[e.request].exchanges.push_back(e);
}

std::optional<CapturedExchange> Replay::Next(const std::string &request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = queues_.find(request);
    if (it == queues_.end())
        return std::nullopt;
    Queue &q = it->second;
    const CapturedExchange &e = q.exchanges[q.next];
    q.next = (q.next + 1) % q.exchanges.size();
    return e;
}

bool Replay::FirstMiss(const std::string &request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return missed_.insert(request).second;
}

int Replay::Seed(Memory &memory) const
{
    int taken = 0;
    for (const CapturedExchange &e : all_) {
        const std::optional<ReadRequest> read = ParseReadRequest(e.request);
        if (!read)
            continue;
        const std::optional<std::string> bytes = ParseDataReply(e.reply, read->count);
        if (bytes && memory.Write(read->map, read->address, *bytes))
            ++taken;
    }
    return taken;
}

std::shared_ptr<Replay> LoadReplay(const std::string &path, std::string *error)
{
    std::vector<CapturedPacket> packets;
    size_t cutAt = kWhole;
    if (!ReadCapture(path, &packets, error, &cutAt))
        return nullptr;
    const std::vector<CapturedExchange> exchanges = PairExchanges(packets);
    if (exchanges.empty()) {
        *error = path + ": the capture holds no request";
        return nullptr;
    }
    return std::make_shared<Replay>(exchanges, cutAt);
}

std::string MissNote(const std::string &request)
{
    std::string text;
    for (char c : request) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text.push_back(c);
        } else {
            text += "\\x";
            AppendHex(&text, static_cast<uint8_t>(c), 2);
        }
    }
    return "fxsim: replay: no reply captured for \"" + text + "\"; answered from memory\n";
}

std::string ReplayNote(const std::string &path, const Replay &replay, int seeded, bool zeros)
{
    std::string note = "fxsim: replay of " + path + ": " + std::to_string(replay.DistinctRequests())
                       + " distinct requests, " + std::to_string(seeded)
                       + " read replies seeded the memory\n";
    if (zeros)
        note += "fxsim: replay of " + path
                + ": what the capture holds no read of is answered as 0 (no model's power-on "
                  "values)\n";
    if (replay.CutAt() != kWhole)
        note += "fxsim: replay of " + path + ": the capture is cut off at byte "
                + std::to_string(replay.CutAt())
                + " (its writer was stopped mid-block); only what came before is replayed\n";
    return note;
}

}  // namespace fxsim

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

Replay::Replay(const std::vector<CapturedExchange> &exchanges) : all_(exchanges)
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
    if (!ReadCapture(path, &packets, error))
        return nullptr;
    const std::vector<CapturedExchange> exchanges = PairExchanges(packets);
    if (exchanges.empty()) {
        *error = path + ": the capture holds no request";
        return nullptr;
    }
    return std::make_shared<Replay>(exchanges);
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

}  // namespace fxsim

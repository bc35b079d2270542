// SPDX-License-Identifier: MIT
// Sequences of host operations and exchanges decoded from the input: cyclic,
// one-shot and write variables of any area, address, count and block size,
// rebuilds, settings changes, and exchanges answered by a model controller
// with, by the input's choice, its own well-formed reply, a damaged one or
// arbitrary bytes. After every step the harness checks what must hold:
// - every request is a well-formed frame for an address range of its area;
// - DataCom returns the one code its reply and the retry budget call for;
// - the image changes only inside the span of the request (or host write),
//   and after a well-formed data reply it holds what the controller sent;
// - every queued write and one-shot variable gets exactly one callback, and
//   a write reported finished is in the controller's memory.
#include "controllermodel.h"
#include "imageshot.h"
#include "requestcheck.h"
#include "support/reset.h"

#include "pick.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

using fx::Area;
using fxfuzz::Request;
using fxfuzz::RequestKind;
using fxfuzz::Span;

constexpr int kHostTag = 0x5A17;
constexpr int kMaxSteps = 120;  // host operations and exchange runs per input
// Exchanges of an input whose image is watched: a whole image read through
// GetRegisterData costs more than the rest of an exchange.
constexpr int kWatchedExchanges = 32;
constexpr int kDrainTurns = 5000;  // exchanges allowed to empty the lists at the end
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;
constexpr int kListLimit = 1024;

[[noreturn]] void Fail(const std::string &what, const FrameInfo *frame = nullptr)
{
    std::fprintf(stderr, "property violated: %s\n", what.c_str());
    if (frame) {
        std::fprintf(stderr, "request %s item %s start %d count %d\n",
                     frame->request.toHex().constData(), qPrintable(frame->item.area),
                     frame->item.start, frame->item.count);
    }
    std::abort();
}

struct Call {
    int tag, code, id, status;
};
std::vector<Call> calls;

void RecordCallback(int tag, int code, int id, int status)
{
    calls.push_back({tag, code, id, status});
}

const char *const kAreaNames[] = {"X",     "Y",  "M", "SM", "S",  "T",    "C", "D",
                                  "D_bit", "SD", "R", "TV", "CV", "32CV", "Z", "d"};

// One value a write asked for, keyed by the smallest unit two writes can
// share: a bit of a bit area, or a byte of a word area (D_bit bits by the
// byte of D that holds them).
struct Intended {
    Area area;  // D for D_bit
    int unit;  // bit number, or byte offset in the area
    bool bitOfWord;
    int bit;  // D_bit address when bitOfWord
    uint32_t value;
    uint64_t Key() const { return uint64_t(static_cast<int>(area)) << 40 | uint32_t(unit); }
};

struct WriteOp {
    int hostCode = 0;
    int hostId = 0;
    bool shared = false;  // SetRegisterData: every record is hostCode 0, hostId 0
    bool reachable = true;  // an area the controller can be written in
    bool verifiable = true;  // false when records may have been dropped
    size_t order = 0;
    std::vector<Intended> values;
    int callbacks = 0;
};

struct OnceOp {
    int hostCode = 0;
    int hostId = 0;
    int callbacks = 0;
};

bool InArea(const fx::AreaInfo &info, int64_t number)
{
    return number >= 0 && number < info.size;
}

class Sequence {
public:
    explicit Sequence(FuzzedDataProvider &in) : in_(in) { }
    void Run();

private:
    void ApplySettings();
    void AddRead();
    void Rebuild();
    void AddOnce();
    void SetValues();
    void AddWrite();
    void GetValues();
    bool Exchange(bool wellFormedOnly);
    void Drain();

    int PickStart(const fx::AreaInfo *info);
    QString PickArea()
    {
        return QString::fromLatin1(kAreaNames[in_.ConsumeIntegralInRange(0, 15)]);
    }
    QByteArray PickBytes(int most);
    QByteArray Reply(const std::string &good);
    int ExpectedResult(const FrameInfo &frame, const QByteArray &reply) const;

    void TakeCallbacks();
    void CheckFinishedWrite(const WriteOp &op);
    void QueueWrite(WriteOp op, int before, int after);
    void CheckHostChange(const std::vector<Span> &allowed);
    bool Watching() const { return watched_ < kWatchedExchanges; }

    FuzzedDataProvider &in_;
    ComInfo info_ {};
    fxfuzz::ControllerModel model_;
    fxfuzz::ImageShot shot_;
    std::vector<WriteOp> writes_;
    std::vector<OnceOp> onces_;
    std::map<uint64_t, size_t> lastWriter_;  // unit key -> order of the last write queued for it
    int nextId_ = 1000;
    int watched_ = 0;  // exchanges whose image was watched
    size_t nextOrder_ = 1;
};

// Address numbers of the exchange's variables fit an int, as the exports take them.
int Sequence::PickStart(const fx::AreaInfo *info)
{
    return int(fxfuzz::PickAddress(in_, info ? info->size : 8000));
}

QByteArray Sequence::PickBytes(int most)
{
    const std::string s = in_.ConsumeBytesAsString(in_.ConsumeIntegralInRange(0, most));
    QByteArray b(s.data(), static_cast<int>(s.size()));
    // Bit values are mostly 0 and 1, the two a host means.
    if (in_.ConsumeBool()) {
        for (char &c : b)
            c = static_cast<char>(c & 1);
    }
    return b;
}

void Sequence::ApplySettings()
{
    info_.blockSize = in_.ConsumeIntegralInRange(0, 255);
    info_.retryLimit = in_.ConsumeIntegralInRange(0, 3);
    info_.runMode = in_.ConsumeBool() ? 2 : 0;
    info_.stationPerVar = in_.ConsumeIntegralInRange(0, 1);
    info_.defaultStation = in_.ConsumeIntegralInRange(0, 3);
}

void Sequence::CheckHostChange(const std::vector<Span> &allowed)
{
    if (!Watching())
        return;
    const fxfuzz::ImageShot after = fxfuzz::TakeImageShot();
    const std::string changed = fxfuzz::ChangeOutside(shot_, after, allowed);
    if (!changed.empty())
        Fail(changed + " (host call)");
    shot_ = after;
}

void Sequence::AddRead()
{
    VarInfo v {};
    v.area = PickArea();
    v.start = PickStart(fx::FindArea(v.area));
    v.count = in_.ConsumeIntegralInRange(0, 255);
    v.hostId = -2;
    AddListReadVar(&v);
    CheckHostChange({});
}

void Sequence::Rebuild()
{
    QList<ReadVarItem> items;
    const int n = in_.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < n; ++i) {
        ReadVarItem item {};
        item.area = PickArea();
        item.start = PickStart(fx::FindArea(item.area));
        item.count = in_.ConsumeIntegralInRange(0, 255);
        items.append(item);
    }
    ReCreatReadVarList(items);
    CheckHostChange({});
}

void Sequence::AddOnce()
{
    VarInfo v {};
    v.area = PickArea();
    v.start = PickStart(fx::FindArea(v.area));
    v.count = in_.ConsumeIntegralInRange(0, 255);
    v.hostCode = in_.ConsumeIntegralInRange(-2, 13);
    v.hostId = nextId_++;
    v.station = in_.ConsumeIntegralInRange(0, 3);
    const int before = fxtest::QueuedOnceReads();
    AddListOnceReadVar(&v);
    if (fxtest::QueuedOnceReads() > before)
        onces_.push_back({v.hostCode, v.hostId, 0});
    CheckHostChange({});
}

// What the host asked a write of `count` elements from `address` to put into
// the controller, in the value-byte format; elements outside the area are
// not asked for.
std::vector<Intended> IntendedValues(const fx::AreaInfo &info, int64_t address, int count,
                                     const QByteArray &values, bool oneRecordPerBit)
{
    std::vector<Intended> out;
    const auto byteAt = [&](int64_t i) {
        return i < values.size() ? static_cast<uint8_t>(values.at(static_cast<int>(i))) : 0;
    };
    if (info.bitDevice || info.area == Area::D_bit) {
        const int bits = oneRecordPerBit ? count : std::min(count, 1);
        for (int i = 0; i < bits; ++i) {
            const int64_t n = address + i;
            if (!InArea(info, n))
                continue;
            const uint32_t on = byteAt(i) == 1;
            if (info.area == Area::D_bit)
                out.push_back({Area::D, static_cast<int>(n / 8), true, static_cast<int>(n), on});
            else
                out.push_back({info.area, static_cast<int>(n), false, 0, on});
        }
        return out;
    }
    const int size = info.area == Area::C32 ? 4 : 2;
    for (int64_t i = 0; i < 2 * int64_t(count); ++i) {
        const int64_t unit = size * address + i;
        if (unit < 0 || unit / size >= info.size)
            continue;
        if (!oneRecordPerBit && i >= values.size())
            continue;  // a raw record short of bytes: what is sent is not settled
        out.push_back({info.area, static_cast<int>(unit), false, 0, uint32_t(byteAt(i))});
    }
    return out;
}

void Sequence::QueueWrite(WriteOp op, int before, int after)
{
    if (after <= before)
        return;  // nothing queued: no callback is due
    op.verifiable = after < kListLimit;
    op.order = nextOrder_++;
    for (const Intended &v : op.values)
        lastWriter_[v.Key()] = op.order;
    writes_.push_back(op);
}

void Sequence::SetValues()
{
    const QString area = PickArea();
    const fx::AreaInfo *info = fx::FindArea(area);
    const int address = PickStart(info);
    const int count = in_.ConsumeIntegralInRange(0, 255);
    const QByteArray values = PickBytes(2 * count + 4);
    const int before = fxtest::QueuedWrites();
    const bool controllerMode = info_.runMode == 2;
    SetRegisterData(area, address, in_.ConsumeIntegralInRange(0, 3), values, count);
    const int after = fxtest::QueuedWrites();
    if (!controllerMode && after != before)
        Fail("local mode queued a write");

    WriteOp op;
    op.shared = true;
    op.reachable = info && info->area != Area::X;
    if (info)
        op.values = IntendedValues(*info, address, count, values, true);
    QueueWrite(op, before, after);

    // In local mode, or while the link is down, the image takes the values
    // at once; never outside what the call named.
    std::vector<Span> allowed;
    if (info) {
        const Area a = fxfuzz::ImageArea(area);
        const int64_t first = info->area == Area::D_bit ? address / 16 : address;
        const int64_t last = info->area == Area::D_bit ? (int64_t(address) + count) / 16 + 1
                                                       : int64_t(address) + count;
        if (first >= 0 && first < (1 << 20))
            allowed.push_back({a, static_cast<int>(first), static_cast<int>(last - first)});
    }
    CheckHostChange(allowed);
}

void Sequence::AddWrite()
{
    VarInfo w {};
    w.area = PickArea();
    const fx::AreaInfo *info = fx::FindArea(w.area);
    w.start = PickStart(info);
    w.count = in_.ConsumeIntegralInRange(0, 255);
    w.opKind = 1;
    w.hostCode = in_.ConsumeIntegralInRange(-2, 13);
    w.hostId = nextId_++;
    w.data = PickBytes(2 * w.count + 2);
    const int before = fxtest::QueuedWrites();
    AddListWriteVar(&w, 0);

    WriteOp op;
    op.hostCode = w.hostCode;
    op.hostId = w.hostId;
    op.reachable = info && info->area != Area::X;
    if (info)
        op.values = IntendedValues(*info, w.start, w.count, w.data, false);
    QueueWrite(op, before, fxtest::QueuedWrites());
    CheckHostChange({});
}

void Sequence::GetValues()
{
    QByteArray values = PickBytes(8);
    const QString area = PickArea();
    if (GetRegisterData(area, PickStart(fx::FindArea(area)), 0, values,
                        in_.ConsumeIntegralInRange(0, 255))
        != 1)
        Fail("GetRegisterData did not return 1");
}

// A write reported finished: every value it asked for is in the controller,
// unless a write queued after it wrote the same place.
void Sequence::CheckFinishedWrite(const WriteOp &op)
{
    if (!op.reachable)
        Fail("a write to an area without write frames reported finished");
    if (!op.verifiable)
        return;
    const fxsim::Memory &memory = model_.memory();
    for (const Intended &v : op.values) {
        if (lastWriter_[v.Key()] != op.order)
            continue;
        const fx::AreaInfo &info = *fx::FindArea(v.area);
        std::optional<uint32_t> held;
        if (v.bitOfWord)
            held = memory.Get("D_bit", v.bit);
        else if (info.bitDevice)
            held = memory.Get(info.name, v.unit);
        else {
            const int size = v.area == Area::C32 ? 4 : 2;
            const std::optional<uint32_t> element = memory.Get(info.name, v.unit / size);
            if (element)
                held = (*element >> (8 * (v.unit % size))) & 0xFF;
        }
        if (!held)
            Fail(std::string("a write reported finished for ") + info.name + " "
                 + std::to_string(v.unit) + ", which the controller does not hold");
        if (*held != v.value)
            Fail(std::string("a write reported finished is not in the controller: ") + info.name
                 + (v.bitOfWord ? " bit " + std::to_string(v.bit)
                                : " unit " + std::to_string(v.unit))
                 + " holds " + std::to_string(*held) + ", written " + std::to_string(v.value));
    }
}

void Sequence::TakeCallbacks()
{
    std::vector<Call> taken;
    taken.swap(calls);
    for (const Call &c : taken) {
        if (c.tag != kHostTag)
            Fail("callback without the host's tag");
        if (c.status != 1 && c.status != 2)
            Fail("callback status " + std::to_string(c.status));
        if (c.code == 0 && c.id == 0) {
            // Every SetRegisterData record is the same host variable: one
            // callback stands for all those queued since the last one.
            bool any = false;
            for (WriteOp &op : writes_) {
                if (!op.shared || op.callbacks != 0)
                    continue;
                any = true;
                op.callbacks = 1;
                if (c.status == 1)
                    CheckFinishedWrite(op);
            }
            if (!any)
                Fail("a second callback for SetRegisterData records");
            continue;
        }
        bool found = false;
        for (WriteOp &op : writes_) {
            if (op.shared || op.hostId != c.id)
                continue;
            found = true;
            if (op.hostCode != c.code || ++op.callbacks > 1)
                Fail("a second callback, or a wrong hostCode, for write " + std::to_string(c.id));
            if (c.status == 1)
                CheckFinishedWrite(op);
        }
        for (OnceOp &op : onces_) {
            if (op.hostId != c.id)
                continue;
            found = true;
            if (op.hostCode != c.code || ++op.callbacks > 1)
                Fail("a second callback, or a wrong hostCode, for one-shot "
                     + std::to_string(c.id));
        }
        if (!found)
            Fail("callback for nothing queued: " + std::to_string(c.code) + "/"
                 + std::to_string(c.id));
    }
}

bool WellFormedReply(const QByteArray &r)
{
    const int n = r.size();
    if (n == 1)
        return r.at(0) == kAck;
    if (n <= 5 || r.at(0) != 0x02 || r.at(n - 3) != 0x03)
        return false;
    unsigned sum = 0;
    for (int i = 1; i <= n - 3; ++i)
        sum += static_cast<uint8_t>(r.at(i));
    static const char kDigits[] = "0123456789ABCDEF";
    return r.at(n - 2) == kDigits[(sum >> 4) & 0xF] && r.at(n - 1) == kDigits[sum & 0xF];
}

int Sequence::ExpectedResult(const FrameInfo &frame, const QByteArray &reply) const
{
    const int t = frame.item.hostCode;
    int base = 11;
    if (reply.isEmpty())
        base = 41;
    else if (reply.size() != frame.replyLength)
        base = 71;
    else if (WellFormedReply(reply))
        return 1;
    if (info_.failCount + 1 <= info_.retryLimit)
        return 0;
    return base + (t >= 0 && t <= 11 ? t : 0);
}

QByteArray Sequence::Reply(const std::string &good)
{
    QByteArray r(good.data(), static_cast<int>(good.size()));
    switch (in_.ConsumeIntegralInRange(0, 7)) {
    case 5: {  // damaged on the line
        const int at = r.isEmpty() ? 0 : in_.ConsumeIntegralInRange(0, r.size() - 1);
        switch (in_.ConsumeIntegralInRange(0, 4)) {
        case 0:
            if (!r.isEmpty())
                r[at] = static_cast<char>(r.at(at) ^ (1 << in_.ConsumeIntegralInRange(0, 7)));
            break;
        case 1:
            r.truncate(at);
            break;
        case 2:
            r.insert(at, static_cast<char>(in_.ConsumeIntegral<uint8_t>()));
            break;
        case 3:
            r = QByteArray(1, kNak);
            break;
        default:
            if (!r.isEmpty())
                r[at] = static_cast<char>(QChar::toLower(static_cast<uint32_t>(r.at(at))));
            break;
        }
        break;
    }
    case 6: {  // anything at all
        const std::string s = in_.ConsumeBytesAsString(in_.ConsumeIntegralInRange(0, 600));
        r = QByteArray(s.data(), static_cast<int>(s.size()));
        break;
    }
    case 7:
        r.clear();
        break;
    default:
        break;
    }
    return r;
}

// One turn of the exchange loop. False when there was nothing to send.
bool Sequence::Exchange(bool wellFormedOnly)
{
    const bool watched = !wellFormedOnly && Watching();
    watched_ += watched ? 1 : 0;
    FrameInfo *frame = ComCommunication();
    TakeCallbacks();
    if (!frame) {
        shot_ = watched ? fxfuzz::TakeImageShot() : shot_;
        return false;
    }
    Request request;
    const std::string wrong = fxfuzz::CheckRequest(*frame, &request);
    if (!wrong.empty())
        Fail(wrong, frame);
    if (watched) {
        // A write reaches the image when its request is built, a read never.
        const fxfuzz::ImageShot built = fxfuzz::TakeImageShot();
        const std::vector<Span> allowed = request.kind == RequestKind::Read
                                              ? std::vector<Span> {}
                                              : std::vector<Span> {request.span};
        const std::string changed = fxfuzz::ChangeOutside(shot_, built, allowed);
        if (!changed.empty())
            Fail(changed + " (building)", frame);
        shot_ = built;
    }

    const std::string good = model_.Answer(*frame, request);
    QByteArray reply = wellFormedOnly ? QByteArray(good.data(), static_cast<int>(good.size()))
                                      : Reply(good);
    const bool acknowledged = reply.size() == 1 && reply.at(0) == kAck;
    if (acknowledged && good != std::string(1, kAck))
        reply[0] = kNak;  // never tell the driver of a write the controller did not take
    if (request.kind != RequestKind::Read && !(reply.size() == 1 && reply.at(0) == kAck))
        model_.Undo();
    const bool pristine = reply == QByteArray(good.data(), static_cast<int>(good.size()));

    const FrameInfo sent = *frame;
    const int expected = ExpectedResult(sent, reply);
    const int result = DataCom(&reply);
    if (result != expected)
        Fail("DataCom returned " + std::to_string(result) + ", expected " + std::to_string(expected)
                 + " for reply " + reply.toHex().toStdString(),
             &sent);
    TakeCallbacks();
    if (watched) {
        const fxfuzz::ImageShot after = fxfuzz::TakeImageShot();
        const std::vector<Span> allowed = result == 1 ? std::vector<Span> {request.span}
                                                      : std::vector<Span> {};
        const std::string changed = fxfuzz::ChangeOutside(shot_, after, allowed);
        if (!changed.empty())
            Fail(changed + " (reply)", &sent);
        if (result == 1 && pristine && request.kind == RequestKind::Read) {
            const std::string differs = fxfuzz::DifferenceFromController(request.span,
                                                                         model_.memory());
            if (!differs.empty())
                Fail(differs, &sent);
        }
        shot_ = after;
    }
    return true;
}

// Everything queued is sent and answered well; then every write and one-shot
// variable must have had its one callback.
void Sequence::Drain()
{
    QList<ReadVarItem> none;
    ReCreatReadVarList(none);
    info_.retryLimit = 3;
    int turn = 0;
    for (; turn < kDrainTurns; ++turn) {
        if (!Exchange(true) && fxtest::QueuedWrites() == 0 && fxtest::QueuedOnceReads() == 0)
            break;
    }
    if (turn == kDrainTurns)
        Fail("the write and one-shot lists never emptied");
    for (const WriteOp &op : writes_) {
        if (op.callbacks != 1)
            Fail("a queued write got no callback");
    }
    for (const OnceOp &op : onces_) {
        if (op.callbacks != 1)
            Fail("a queued one-shot read got no callback");
    }
}

void Sequence::Run()
{
    model_.Reset(in_.ConsumeIntegral<uint32_t>());
    ApplySettings();
    info_.hostTag = kHostTag;
    SetComInfo(&info_);
    RegistCallBackFuncIntf(RecordCallback, 0);
    shot_ = fxfuzz::TakeImageShot();

    for (int step = 0; step < kMaxSteps && in_.remaining_bytes() > 0; ++step) {
        switch (in_.ConsumeIntegralInRange(0, 9)) {
        case 0:
            ApplySettings();
            break;
        case 1:
            AddRead();
            break;
        case 2:
            Rebuild();
            break;
        case 3:
            AddOnce();
            break;
        case 4:
            SetValues();
            break;
        case 5:
            AddWrite();
            break;
        case 6:
            GetValues();
            break;
        default:
            for (int n = in_.ConsumeIntegralInRange(1, 8); n > 0; --n)
                Exchange(false);
            break;
        }
    }
    Drain();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fxtest::ResetDriver();
    calls.clear();
    FuzzedDataProvider in(data, size);
    {
        Sequence sequence(in);
        sequence.Run();
    }
    fxtest::ResetDriver();
    return 0;
}

// SPDX-License-Identifier: MIT
// SetRegisterData and GetRegisterData with any area name, address, count and
// value bytes, in local mode and in controller mode with the link up or down,
// against a model of the image that the harness keeps from the host's side:
// - GetRegisterData returns 1, gives what the model holds for every element
//   inside the area, leaves the bytes past the requested count as they were
//   and never grows the array past what was asked for;
// - SetRegisterData changes exactly what local mode (or a link that is down)
//   calls for, returns what its mode calls for, and queues only in
//   controller mode;
// - no count, however large, makes either call run long or allocate much
//   (the fuzzer's time and memory limits).
#include "support/reset.h"

#include "pick.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fx::Area;

constexpr int kListLimit = 1024;

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "property violated: %s\n", what.c_str());
    std::abort();
}

const char *const kAreaNames[] = {"X",  "Y", "M",  "SM", "S",    "T", "C", "D", "D_bit",
                                  "SD", "R", "TV", "CV", "32CV", "Z", "m", ""};

// The host's view of the image: one value per element of every area, and
// whether the harness still knows it.
class ImageModel {
public:
    ImageModel()
    {
        for (int i = 0; i < fx::kAreaCount; ++i) {
            const fx::AreaInfo &info = *fx::FindArea(static_cast<Area>(i));
            values_[i].assign(info.area == Area::D_bit ? 0 : info.size, 0);
            known_[i].assign(values_[i].size(), true);
        }
    }
    // D_bit bits live in the D words.
    bool Get(Area a, int64_t n, uint32_t *v) const
    {
        if (a == Area::D_bit) {
            uint32_t word = 0;
            if (!Get(Area::D, n / 16, &word))
                return false;
            *v = (word >> (n % 16)) & 1;
            return true;
        }
        const int i = static_cast<int>(a);
        if (n < 0 || n >= int64_t(values_[i].size()) || !known_[i][n])
            return false;
        *v = values_[i][n];
        return true;
    }
    void Set(Area a, int64_t n, uint32_t v)
    {
        if (a == Area::D_bit) {
            uint32_t word = 0;
            if (n < 0 || !Get(Area::D, n / 16, &word)) {
                Forget(Area::D, n / 16);
                return;
            }
            const uint32_t mask = 1u << (n % 16);
            Set(Area::D, n / 16, v ? (word | mask) : (word & ~mask));
            return;
        }
        const int i = static_cast<int>(a);
        if (n >= 0 && n < int64_t(values_[i].size()))
            values_[i][n] = v;
    }
    void Forget(Area a, int64_t n)
    {
        const int i = static_cast<int>(a == Area::D_bit ? Area::D : a);
        if (n >= 0 && n < int64_t(known_[i].size()))
            known_[i][n] = false;
    }

private:
    std::vector<uint32_t> values_[fx::kAreaCount];
    std::vector<bool> known_[fx::kAreaCount];
};

uint8_t ByteAt(const QByteArray &b, int64_t i)
{
    return i < b.size() ? uint8_t(b.at(int(i))) : 0;
}

// Value bytes of one element: one per bit, two per word, four per counter.
int ElementBytes(const fx::AreaInfo &info)
{
    if (info.bitDevice || info.area == Area::D_bit)
        return 1;
    return info.area == Area::C32 ? 4 : 2;
}

// Elements a count stands for (32CV counts words, two per counter).
int64_t Elements(const fx::AreaInfo &info, int64_t count)
{
    return info.area == Area::C32 ? count / 2 : count;
}

uint32_t ValueAt(const QByteArray &b, int64_t at, int size, bool padded)
{
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | (padded ? ByteAt(b, at + i) : uint8_t(b.at(int(at + i))));
    return v;
}

class Values {
public:
    explicit Values(FuzzedDataProvider &in) : in_(in) { }
    void Run();

private:
    int64_t PickAddress(const fx::AreaInfo *info);
    int PickCount();
    void TakeLinkDown();
    void Set();
    void Get();
    void ApplyToModel(const fx::AreaInfo &info, int64_t address, int64_t count,
                      const QByteArray &values, bool padded);

    FuzzedDataProvider &in_;
    ComInfo info_ {};
    ImageModel model_;
    bool linkDown_ = false;
};

int64_t Values::PickAddress(const fx::AreaInfo *info)
{
    return fxfuzz::PickAddress(in_, info ? info->size : 1000);
}

int Values::PickCount()
{
    switch (in_.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return in_.ConsumeIntegral<int32_t>();
    case 1:
        return in_.ConsumeBool() ? 0x7FFFFFFF : -in_.ConsumeIntegralInRange(0, 3);
    default:
        return in_.ConsumeIntegralInRange(0, 300);
    }
}

// A one-shot read given up at its first failed reply leaves the link down.
void Values::TakeLinkDown()
{
    info_.retryLimit = 0;
    VarInfo v {};
    v.area = QStringLiteral("D");
    v.count = 1;
    v.hostId = 1;
    AddListOnceReadVar(&v);
    if (!ComCommunication())
        Fail("no request for a one-shot read of D0");
    QByteArray none;
    if (DataCom(&none) != 41)
        Fail("an unanswered request was not given up");
    linkDown_ = true;
}

void Values::ApplyToModel(const fx::AreaInfo &info, int64_t address, int64_t count,
                          const QByteArray &values, bool padded)
{
    const int size = ElementBytes(info);
    const int64_t n = std::min<int64_t>(Elements(info, count), int64_t(info.size) + 1);
    for (int64_t k = 0; k < n; ++k) {
        const int64_t e = address + k;
        if (e < 0 || e >= info.size)
            continue;
        if (address < 0) {
            // Whether a range that begins before the area is cut or refused
            // is not settled.
            model_.Forget(info.area, info.area == Area::D_bit ? e / 16 : e);
            continue;
        }
        if (!padded && (k + 1) * size > values.size())
            continue;  // too few bytes: the element keeps its value
        const uint32_t v = ValueAt(values, k * size, size, padded);
        model_.Set(info.area, e, size == 1 ? uint32_t(v == 1) : v);
    }
}

void Values::Set()
{
    const QString area = QString::fromLatin1(kAreaNames[in_.ConsumeIntegralInRange(0, 16)]);
    const fx::AreaInfo *info = fx::FindArea(area);
    const int64_t address = PickAddress(info);
    const int count = PickCount();
    const std::string bytes = in_.ConsumeBytesAsString(in_.ConsumeIntegralInRange(0, 700));
    QByteArray values(bytes.data(), static_cast<int>(bytes.size()));
    if (in_.ConsumeBool()) {
        for (char &c : values)
            c = static_cast<char>(c & 1);
    }
    const bool local = info_.runMode != 2;
    const int before = fxtest::QueuedWrites();
    const int result = SetRegisterData(area, static_cast<int>(address), 0, values, count);
    const int after = fxtest::QueuedWrites();

    if (local) {
        if (result != 1 || after != before)
            Fail("local mode: result " + std::to_string(result) + ", or a write queued");
        if (info)
            ApplyToModel(*info, address, count, values, false);
        return;
    }
    const bool writable = info && info->area != Area::X;
    if (!writable || count < 1) {
        if (result != 0 || after != before)
            Fail("a write that cannot be sent returned " + std::to_string(result)
                 + " or queued something");
        return;
    }
    // The list's size after the last record, or 0 when nothing was queued;
    // a full list takes nothing and says so by its size.
    const bool full = after >= kListLimit;
    if (after > before ? result != after : result != 0 && !(full && result == after))
        Fail("SetRegisterData returned " + std::to_string(result) + " with " + std::to_string(after)
             + " records queued");
    if (!linkDown_)
        return;
    if (after >= kListLimit || info->area == Area::C32) {
        // A full list, or counters cut into records of words: what reaches
        // the image is not settled; stop watching what the call named.
        const int64_t n = std::min<int64_t>(Elements(*info, count), int64_t(info->size) + 1);
        for (int64_t k = 0; k < n; ++k)
            model_.Forget(info->area, info->area == Area::D_bit ? (address + k) / 16 : address + k);
        return;
    }
    ApplyToModel(*info, address, count, values, true);
}

void Values::Get()
{
    const QString area = QString::fromLatin1(kAreaNames[in_.ConsumeIntegralInRange(0, 16)]);
    const fx::AreaInfo *info = fx::FindArea(area);
    const int64_t address = PickAddress(info);
    const int count = PickCount();
    const std::string start = in_.ConsumeBytesAsString(in_.ConsumeIntegralInRange(0, 64));
    const QByteArray original(start.data(), static_cast<int>(start.size()));
    QByteArray values = original;
    if (GetRegisterData(area, static_cast<int>(address), 0, values, count) != 1)
        Fail("GetRegisterData did not return 1");
    if (!info || count < 1) {
        if (values != original)
            Fail("GetRegisterData changed the values of a read it cannot make");
        return;
    }
    const int size = ElementBytes(*info);
    const int64_t asked = Elements(*info, count) * size;
    if (values.size() < original.size()
        || values.size() > std::max<int64_t>(original.size(), asked))
        Fail("GetRegisterData gave " + std::to_string(values.size()) + " bytes for "
             + std::to_string(asked));
    for (int64_t i = asked; i < original.size(); ++i) {
        if (values.at(int(i)) != original.at(int(i)))
            Fail("GetRegisterData changed a byte past the count");
    }
    const int64_t n = std::min<int64_t>(Elements(*info, count), info->size);
    for (int64_t k = 0; k < n && (k + 1) * size <= values.size(); ++k) {
        uint32_t expected = 0;
        if (address < 0 || !model_.Get(info->area, address + k, &expected))
            continue;
        if (ValueAt(values, k * size, size, false) != expected)
            Fail(std::string("GetRegisterData ") + info->name + " " + std::to_string(address + k)
                 + " gave " + std::to_string(ValueAt(values, k * size, size, false))
                 + ", the image holds " + std::to_string(expected));
    }
}

void Values::Run()
{
    info_.blockSize = in_.ConsumeIntegralInRange(1, 255);
    info_.runMode = in_.ConsumeBool() ? 2 : 0;
    SetComInfo(&info_);
    if (in_.ConsumeBool())
        TakeLinkDown();
    for (int step = 0; step < 64 && in_.remaining_bytes() > 0; ++step) {
        switch (in_.ConsumeIntegralInRange(0, 4)) {
        case 0:
            info_.runMode = info_.runMode == 2 ? 0 : 2;
            break;
        case 1:
        case 2:
            Set();
            break;
        default:
            Get();
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fxtest::ResetDriver();
    FuzzedDataProvider in(data, size);
    {
        Values values(in);
        values.Run();
    }
    fxtest::ResetDriver();
    return 0;
}

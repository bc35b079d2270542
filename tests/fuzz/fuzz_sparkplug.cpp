// SPDX-License-Identifier: MIT
// Sparkplug B commands as a broker hands them over: any bytes. Whatever the
// decoder accepts must encode again to a payload that decodes the same, and
// every write it lets through must be a value of its metric's type.
#include "host/mqtt/sparkplug.h"
#include "host/mqtt/sparkplugstate.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace fxhost::sparkplug;

// Aborting is what makes the fuzzer record the input as a failure, so the reason is printed first.
[[noreturn]] void Violated(const char *what)
{
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

fxhost::Variable VariableOf(const char *text, int count, fxhost::Shape shape)
{
    fxhost::Variable v;
    v.device.text = QLatin1String(text);
    v.device.count = count;
    v.device.shape = shape;
    return v;
}

// Built on the first call and shared by all later inputs. One variable of each shape, word, bit
// and double word, gives commands different kinds of metric to aim at.
const EdgeSession &Session()
{
    static const EdgeSession session({VariableOf("D100", 1, fxhost::Shape::Word),
                                      VariableOf("M0:4", 4, fxhost::Shape::Bit),
                                      VariableOf("32CV200", 1, fxhost::Shape::Dword)});
    return session;
}

// Metrics are compared by position, so a changed order counts as a difference. Properties are
// compared by number only, not by content.
bool SamePayload(const Payload &a, const Payload &b)
{
    if (a.timestamp != b.timestamp || a.seq != b.seq || a.uuid != b.uuid || a.body != b.body
        || a.metrics.size() != b.metrics.size())
        return false;
    for (int i = 0; i < a.metrics.size(); ++i) {
        const Metric &x = a.metrics.at(i), &y = b.metrics.at(i);
        if (x.name != y.name || x.alias != y.alias || x.timestamp != y.timestamp
            || x.datatype != y.datatype || x.isHistorical != y.isHistorical || x.isNull != y.isNull
            || x.properties.size() != y.properties.size())
            return false;
        // A null metric's value is not sent; a NaN is not equal to itself.
        if (!x.isNull && !(x.value == y.value) && x.value.real == x.value.real)
            return false;
    }
    return true;
}

// A command refused as a whole ends the check, and a write carrying its own refusal is skipped;
// only writes that would go through are held to their metric.
void CheckWrites(const QByteArray &bytes)
{
    QVector<DeviceWrite> writes;
    QString error;
    if (!Session().DecodeDeviceCommand(bytes, &writes, &error))
        return;
    for (const DeviceWrite &w : writes) {
        if (!w.refusal.isEmpty())
            continue;
        // The metric is looked up by variable and element, and its name must then agree with the
        // one the write reports, so a mismatch between the two is caught as well.
        const MetricDef *def = nullptr;
        for (const MetricDef &m : Session().metrics()) {
            if (m.variable == w.variable && m.element == w.element)
                def = &m;
        }
        if (!def || def->name != w.metric)
            Violated("a write to no metric of the session");
        // Types other than Boolean and Int16 are held to the signed 32-bit range. For example,
        // 40000 fails for an Int16 metric but passes for a double word one.
        const bool fits = def->type == DataType::Boolean ? (w.value == 0 || w.value == 1)
                          : def->type == DataType::Int16
                              ? (w.value >= -32768 && w.value <= 32767)
                              : (w.value >= -2147483648LL && w.value <= 2147483647LL);
        if (!fits)
            Violated("a write outside its metric's range");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    Payload first;
    QString error;
    if (DecodePayload(bytes, &first, &error)) {
        Payload second;
        // This decode is given explicit limits, unlike the first, so the two need not refuse at
        // the same sizes.
        if (!DecodePayload(EncodePayload(first), &second, &error,
                           DecodeLimits {1 << 24, 1 << 20, 1 << 20}))
            Violated("an accepted payload encodes to one that is refused");
        if (!SamePayload(first, second))
            Violated("an accepted payload changes on its way round");
    } else if (error.isEmpty()) {
        // Only the first decode has run on this path, so an empty error means that it refused the
        // bytes without saying why.
        Violated("a refusal without a reason");
    }
    // Runs on the raw input even when the payload was refused above, so the command decoder meets
    // malformed bytes too.
    CheckWrites(bytes);
    return 0;
}

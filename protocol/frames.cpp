// Each frame is made at its final size and filled in index order: one
// allocation a frame. Every numeric field is fixed width, most significant
// digit first, and keeps only the bits that fit.
#include "protocol/frames.h"

#include <utility>

namespace fx {
namespace {

// Writes the frame byte by byte from its start.
class FrameWriter {
public:
    explicit FrameWriter(QByteArray &frame) : out(frame.data()), begin(frame.data()) { }
    void put(char c) { *out++ = c; }
    void putHex(uint32_t value, int digits)
    {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            put(HexDigit(static_cast<int>((value >> shift) & 0xF)));
    }
    void open(char command, char device)
    {
        put(kStx);
        put('E');
        put(command);
        if (device)
            put(device);
    }
    void close()
    {
        put(kEtx);
        const int etx = static_cast<int>(out - begin) - 1;
        putHex(static_cast<uint32_t>(FrameChecksum(begin, etx + 1, etx)), 2);
    }

private:
    char *out;
    const char *begin;
};

uint8_t DataByte(const QByteArray &data, int i)
{
    return i < data.size() ? static_cast<uint8_t>(data.constData()[i]) : 0;
}

int32_t Narrow(int64_t value)
{
    return static_cast<int32_t>(value);
}

}  // namespace

char HexDigit(int nibble)
{
    return "0123456789ABCDEF"[nibble & 0xF];
}

int FrameChecksum(const char *bytes, int size, int etxIndex)
{
    const int last = etxIndex < size ? etxIndex : size - 1;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    // Four sums side by side: a reply's data characters are most of its bytes.
    unsigned sums[4] = {0, 0, 0, 0};
    int i = 1;
    for (; i + 3 <= last; i += 4) {
        sums[0] += p[i];
        sums[1] += p[i + 1];
        sums[2] += p[i + 2];
        sums[3] += p[i + 3];
    }
    unsigned sum = sums[0] + sums[1] + sums[2] + sums[3];
    for (; i <= last; ++i)
        sum += p[i];
    return static_cast<int>(sum & 0xFF);
}

int FrameChecksum(const QByteArray &frame, int etxIndex)
{
    return FrameChecksum(frame.constData(), static_cast<int>(frame.size()), etxIndex);
}

int WordWriteFrameLength(int count)
{
    return 4 * count + 13;
}

QByteArray ReadFrame(char device, int byteAddress, int byteCount)
{
    QByteArray frame(kReadFrameLength - (device ? 0 : 1), Qt::Uninitialized);
    FrameWriter w(frame);
    w.open('0', device);
    w.putHex(static_cast<uint32_t>(byteAddress), 4);
    w.putHex(static_cast<uint32_t>(byteCount), 2);
    w.close();
    return frame;
}

QByteArray WordWriteFrame(char device, int byteAddress, const QByteArray &data, int count)
{
    const int words = count > 0 ? count : 0;
    QByteArray frame(WordWriteFrameLength(words) - (device ? 0 : 1), Qt::Uninitialized);
    FrameWriter w(frame);
    w.open('1', device);
    w.putHex(static_cast<uint32_t>(byteAddress), 4);
    w.putHex(static_cast<uint32_t>(2 * count), 2);
    for (int i = 0; i < 2 * words; ++i)
        w.putHex(DataByte(data, i), 2);
    w.close();
    return frame;
}

QByteArray ForceFrame(bool on, int deviceNumber)
{
    QByteArray frame(kForceFrameLength, Qt::Uninitialized);
    FrameWriter w(frame);
    w.open(on ? '7' : '8', 0);
    w.putHex(static_cast<uint32_t>(deviceNumber) & 0xFF, 2);
    w.putHex((static_cast<uint32_t>(deviceNumber) >> 8) & 0xFF, 2);
    w.close();
    return frame;
}

FrameInfo ReadRequest(QByteArray frame, int64_t byteCount, const VarInfo &item)
{
    FrameInfo f {};
    f.requestLength = frame.size();
    f.request = std::move(frame);
    f.replyLength = Narrow(2 * byteCount + 4);
    f.dataOffset = 1;
    f.dataChars = Narrow(2 * byteCount);
    f.item = item;
    return f;
}

FrameInfo AckRequest(QByteArray frame, const VarInfo &item)
{
    FrameInfo f {};
    f.requestLength = frame.size();
    f.request = std::move(frame);
    f.replyLength = kAckReplyLength;
    f.dataOffset = 0;
    f.dataChars = 0;
    f.item = item;
    return f;
}

}  // namespace fx

// SPDX-License-Identifier: MIT
// Each frame is made at its final size and filled in index order: at most
// one allocation a frame, none when its buffer is reused. Every numeric field
// is fixed width, most significant digit first, and keeps only the bits that
// fit.
#include "protocol/frames.h"

#include <utility>

namespace fx {
namespace {

// The two upper-case digits of every byte value, high digit first.
struct HexPairs {
    char digits[256][2];
};

constexpr HexPairs MakeHexPairs()
{
    HexPairs t {};
    for (int b = 0; b < 256; ++b) {
        t.digits[b][0] = "0123456789ABCDEF"[b >> 4];
        t.digits[b][1] = "0123456789ABCDEF"[b & 0xF];
    }
    return t;
}

constexpr HexPairs kHexPairs = MakeHexPairs();

// Writes the frame byte by byte from its start, summing what the checksum
// covers (everything after STX, ETX included) as it goes.
class FrameWriter {
public:
    explicit FrameWriter(char *frame) : out(frame) { }
    void put(char c)
    {
        *out++ = c;
        sum += static_cast<unsigned char>(c);
    }
    void putByte(uint8_t byte)
    {
        put(kHexPairs.digits[byte][0]);
        put(kHexPairs.digits[byte][1]);
    }
    void open(char command, char device)
    {
        *out++ = FX3U_STX;
        put('E');
        put(command);
        if (device)
            put(device);
    }
    void close()
    {
        put(FX3U_ETX);
        const unsigned checksum = sum & 0xFF;
        *out++ = kHexPairs.digits[checksum][0];
        *out++ = kHexPairs.digits[checksum][1];
    }

private:
    char *out;
    unsigned sum = 0;
};

// Makes `frame` `length` bytes long for writing over: its own buffer is kept
// when nobody shares it, else it gets a new one (nothing is copied).
char *FrameOfLength(QByteArray &frame, int length)
{
    if (frame.isDetached() && frame.size() == length)
        return frame.data();
    if (frame.isDetached())
        frame.resize(length);
    else
        frame = QByteArray(length, Qt::Uninitialized);
    return frame.data();
}

// Qt's copy constructors are inline and its assignments are not: the item
// is copied into a temporary and moved in.
void CopyItem(FrameInfo &frame, const VarInfo &item)
{
    frame.item = VarInfo(item);
}

// The frame's old item is released here, and `item` is left without Qt data.
void MoveItem(FrameInfo &frame, VarInfo &&item)
{
    const VarInfo old = std::exchange(frame.item, std::move(item));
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

void FillReadFrame(QByteArray &frame, char device, int byteAddress, int byteCount)
{
    FrameWriter w(FrameOfLength(frame, kReadFrameLength - (device ? 0 : 1)));
    w.open('0', device);
    w.putByte(static_cast<uint8_t>(byteAddress >> 8));
    w.putByte(static_cast<uint8_t>(byteAddress));
    w.putByte(static_cast<uint8_t>(byteCount));
    w.close();
}

void FillWordWriteFrame(QByteArray &frame, char device, int byteAddress, const char *data, int size,
                        int count)
{
    const int bytes = count > 0 ? 2 * count : 0;
    const int there = size < bytes ? (size > 0 ? size : 0) : bytes;
    FrameWriter w(FrameOfLength(frame, WordWriteFrameLength(bytes / 2) - (device ? 0 : 1)));
    w.open('1', device);
    w.putByte(static_cast<uint8_t>(byteAddress >> 8));
    w.putByte(static_cast<uint8_t>(byteAddress));
    w.putByte(static_cast<uint8_t>(2 * count));
    const auto *p = reinterpret_cast<const uint8_t *>(data);
    for (int i = 0; i < there; ++i)
        w.putByte(p[i]);
    for (int i = there; i < bytes; ++i)
        w.putByte(0);
    w.close();
}

void FillForceFrame(QByteArray &frame, bool on, int deviceNumber)
{
    FrameWriter w(FrameOfLength(frame, kForceFrameLength));
    w.open(on ? '7' : '8', 0);
    w.putByte(static_cast<uint8_t>(deviceNumber));
    w.putByte(static_cast<uint8_t>(deviceNumber >> 8));
    w.close();
}

QByteArray ReadFrame(char device, int byteAddress, int byteCount)
{
    QByteArray frame;
    FillReadFrame(frame, device, byteAddress, byteCount);
    return frame;
}

QByteArray WordWriteFrame(char device, int byteAddress, const QByteArray &data, int count)
{
    QByteArray frame;
    FillWordWriteFrame(frame, device, byteAddress, data.constData(), data.size(), count);
    return frame;
}

QByteArray ForceFrame(bool on, int deviceNumber)
{
    QByteArray frame;
    FillForceFrame(frame, on, deviceNumber);
    return frame;
}

void DescribeReadRequest(FrameInfo &frame, int64_t byteCount, const VarInfo &item)
{
    frame.requestLength = frame.request.size();
    frame.replyLength = Narrow(2 * byteCount + 4);
    frame.dataOffset = 1;
    frame.dataChars = Narrow(2 * byteCount);
    CopyItem(frame, item);
}

void DescribeAckRequest(FrameInfo &frame, VarInfo &&item)
{
    frame.requestLength = frame.request.size();
    frame.replyLength = kAckReplyLength;
    frame.dataOffset = 0;
    frame.dataChars = 0;
    MoveItem(frame, std::move(item));
}

}  // namespace fx

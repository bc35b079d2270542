// Frame bytes are appended in index order; every numeric field is fixed
// width, most significant digit first, and keeps only the bits that fit.
#include "protocol/frames.h"

#include "core/driver.h"

namespace fx {
namespace {

void AppendHex(QByteArray &frame, uint32_t value, int digits)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        frame.append(HexDigit(static_cast<int>((value >> shift) & 0xF)));
}

QByteArray OpenFrame(char command, char device)
{
    QByteArray frame;
    frame.append(kStx);
    frame.append('E');
    frame.append(command);
    if (device)
        frame.append(device);
    return frame;
}

void CloseFrame(QByteArray &frame)
{
    frame.append(kEtx);
    AppendHex(frame, static_cast<uint32_t>(FrameChecksum(frame, frame.size() - 1)), 2);
}

uint8_t DataByte(const QByteArray &data, int i)
{
    return i < data.size() ? static_cast<uint8_t>(data.at(i)) : 0;
}

int32_t Narrow(int64_t value)
{
    return static_cast<int32_t>(value);
}

}  // namespace

char HexDigit(int nibble)
{
    const int n = nibble & 0xF;
    return static_cast<char>(n < 10 ? n + 0x30 : n + 0x37);
}

int FrameChecksum(const QByteArray &frame, int etxIndex)
{
    unsigned sum = 0;
    for (int i = 1; i <= etxIndex && i < frame.size(); ++i)
        sum += static_cast<uint8_t>(frame.at(i));
    return static_cast<int>(sum & 0xFF);
}

int WordWriteFrameLength(int count)
{
    return 4 * count + 13;
}

QByteArray ReadFrame(char device, int byteAddress, int byteCount)
{
    QByteArray frame = OpenFrame('0', device);
    AppendHex(frame, static_cast<uint32_t>(byteAddress), 4);
    AppendHex(frame, static_cast<uint32_t>(byteCount), 2);
    CloseFrame(frame);
    return frame;
}

QByteArray WordWriteFrame(char device, int byteAddress, const QByteArray &data, int count)
{
    QByteArray frame = OpenFrame('1', device);
    AppendHex(frame, static_cast<uint32_t>(byteAddress), 4);
    AppendHex(frame, static_cast<uint32_t>(2 * count), 2);
    for (int i = 0; i < 2 * count; ++i)
        AppendHex(frame, DataByte(data, i), 2);
    CloseFrame(frame);
    return frame;
}

QByteArray ForceFrame(bool on, int deviceNumber)
{
    QByteArray frame = OpenFrame(on ? '7' : '8', 0);
    AppendHex(frame, static_cast<uint32_t>(deviceNumber) & 0xFF, 2);
    AppendHex(frame, (static_cast<uint32_t>(deviceNumber) >> 8) & 0xFF, 2);
    CloseFrame(frame);
    return frame;
}

FrameInfo ReadRequest(const QByteArray &frame, int64_t byteCount, const VarInfo &item)
{
    FrameInfo f {};
    f.request = frame;
    f.requestLength = frame.size();
    f.replyLength = Narrow(2 * byteCount + 4);
    f.dataOffset = 1;
    f.dataChars = Narrow(2 * byteCount);
    f.item = item;
    return f;
}

FrameInfo AckRequest(const QByteArray &frame, const VarInfo &item)
{
    FrameInfo f {};
    f.request = frame;
    f.requestLength = frame.size();
    f.replyLength = kAckReplyLength;
    f.dataOffset = 0;
    f.dataChars = 0;
    f.item = item;
    return f;
}

void AppendFrame(Mitsubishi_FX3U_FX3G &d, const FrameInfo &frame)
{
    d.frameList.append(frame);
}

void SetFrameCounters(Mitsubishi_FX3U_FX3G &d, int frames)
{
    if (!d.comInfo)
        return;
    d.comInfo->framesPerExchange = frames;
    d.comInfo->framesDone = 0;
}

}  // namespace fx

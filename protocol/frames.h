// SPDX-License-Identifier: MIT
// The three request frames of the programming-port protocol, their
// hexadecimal fields and checksum, and the request records made of them.
// Pure functions: frames in, values out.
#ifndef FX_PROTOCOL_FRAMES_H
#define FX_PROTOCOL_FRAMES_H

#include "fx3u_driver.h"

#include <QByteArray>
#include <cstdint>

namespace fx {

constexpr int kReadFrameLength = 13;
constexpr int kForceFrameLength = 10;
constexpr int kAckReplyLength = 1;

// The upper-case digit of the low four bits of `nibble`.
char HexDigit(int nibble);
// Low 8 bits of the sum of the bytes at 1 .. etxIndex: STX is not summed, ETX
// is. Bytes at or past `size` are not summed.
int FrameChecksum(const char *bytes, int size, int etxIndex);
int FrameChecksum(const QByteArray &frame, int etxIndex);

// Length of the word-write frame of `count` words.
int WordWriteFrameLength(int count);

// STX E 0 <device> <address, 4 digits> <N, 2 digits> ETX <checksum>.
QByteArray ReadFrame(char device, int byteAddress, int byteCount);
// STX E 1 <device> <address> <N = 2 x count> <data, 2 digits a byte> ETX <checksum>.
// Bytes missing from `data` are sent as 0.
QByteArray WordWriteFrame(char device, int byteAddress, const QByteArray &data, int count);
// STX E 7 (on) or 8 (off) <device number, low byte first> ETX <checksum>.
QByteArray ForceFrame(bool on, int deviceNumber);

// The same frames, filled into `frame` in place of what it held: its buffer
// is reused when nobody else holds it; `data` is `size` value bytes.
void FillReadFrame(QByteArray &frame, char device, int byteAddress, int byteCount);
void FillWordWriteFrame(QByteArray &frame, char device, int byteAddress, const char *data, int size,
                        int count);
void FillForceFrame(QByteArray &frame, bool on, int deviceNumber);

// What a request says of its reply, and its item, set on a frame whose
// request bytes are already written: a read of `byteCount` bytes is answered
// with two characters a byte, a word write or force by ACK alone. A write's
// record moves into its frame: `item` keeps its numbers and is left without
// texts or data.
void DescribeReadRequest(FrameInfo &frame, int64_t byteCount, const VarInfo &item);
void DescribeAckRequest(FrameInfo &frame, VarInfo &&item);

}  // namespace fx

#endif

// The control characters of the programming port, as fxhost sends and reads
// them on the line.
#ifndef FXHOST_LINECHARS_H
#define FXHOST_LINECHARS_H

namespace fxhost {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kEnq = 0x05;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

}  // namespace fxhost

#endif

// The simulated FX3U/FX3G controller: its memory, the programming-port
// command sets it answers, fault injection and serving a serial line.
// Written from the protocol alone; it shares no frame code with the driver.
#ifndef FXSIM_SIMULATOR_H
#define FXSIM_SIMULATOR_H

#include "serial/line.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fxsim {

// The three byte-address spaces of the controller's memory. Device: the map of
// the E00/E10 commands (and E7/E8 device numbers); Extension: the extension
// registers of E06/E16; Classic: the map of the older commands 0, 1, 7, 8.
enum class Map { Device, Extension, Classic };

// Probabilities 0..1 per reply. One draw picks at most one of drop, corrupt,
// nak and truncate (in that order, their sum at most 1); delay is drawn
// independently and may come on top of corrupt, nak or truncate.
struct Faults {
    double drop = 0;
    double corrupt = 0;
    double nak = 0;
    double truncate = 0;
    double delay = 0;
    int delayMs = 500;
    uint32_t seed = 1;
};

struct FaultCounts {
    uint64_t requests = 0;  // complete frames received (answered or not)
    uint64_t enquiries = 0;  // ENQ received
    uint64_t replies = 0;  // replies sent, whole or truncated
    uint64_t rejected = 0;  // frames answered with NAK because they could not be taken
    uint64_t partial = 0;  // frames not completed within the gap, or cut by a new STX
    uint64_t garbage = 0;  // bytes skipped outside any frame
    uint64_t ignored = 0;  // frames and ENQ received while not answering
    uint64_t dropped = 0;
    uint64_t corrupted = 0;
    uint64_t naked = 0;
    uint64_t truncated = 0;
    uint64_t delayed = 0;
    uint64_t switches = 0;  // speed switches acknowledged
    uint64_t restarts = 0;  // restarts of --reset-after
    uint64_t misheard = 0;  // reads that came at another speed than the port's
};

// The whole memory, byte for byte, per area (bit areas 8 bits per byte, bit 0
// first; words low byte first; 32CV four bytes least significant first).
struct Snapshot {
    std::vector<std::pair<std::string, std::string>> areas;  // area name, bytes
    bool operator==(const Snapshot &o) const { return areas == o.areas; }
    bool operator!=(const Snapshot &o) const { return !(*this == o); }
};

// One element that differs between two snapshots. D_bit is never listed (its
// register is, as D).
struct Change {
    std::string area;
    int number;  // address number of the area
    uint32_t before;
    uint32_t after;
};
std::vector<Change> Diff(const Snapshot &before, const Snapshot &after);

// The controller's memory. Areas are named as in the catalogue ("X", "Y",
// "M", "SM", "S", "T", "C", "D", "D_bit", "SD", "R", "TV", "CV", "32CV") and
// elements by their address number (X/Y the octal value, SM/SD number - 8000,
// 32CV number - 200, D_bit word * 16 + bit). M reaches M0-M3071 only: that is
// all the device map holds. Every member is thread-safe.
class Memory {
public:
    Memory();
    ~Memory();
    Memory(const Memory &) = delete;
    Memory &operator=(const Memory &) = delete;

    // Bit areas and D_bit: any value but 0 is on; word areas keep 16 bits,
    // 32CV 32 bits. False when the area or the number does not exist.
    bool Set(const std::string &area, int number, uint32_t value);
    std::optional<uint32_t> Get(const std::string &area, int number) const;

    // Raw bytes at controller byte addresses. False (and nothing changed) when
    // any byte of the range lies outside the memory of that map.
    bool Read(Map map, uint32_t address, int count, std::string *bytes) const;
    bool Write(Map map, uint32_t address, const std::string &bytes);
    // Sets or clears a bit device by its force device number (Device or
    // Classic map). False when the number names no bit device.
    bool Force(Map map, uint32_t device, bool on);

    Snapshot TakeSnapshot() const;
    void Clear();

private:
    struct Store;
    mutable std::mutex mutex_;
    std::unique_ptr<Store> store_;
};

// Splits a device text such as "D100", "X17", "SM8000", "32CV200",
// "D_bit10.3" into an area name and its address number. False when the text
// names no area or the address is outside it.
bool ParseDevice(const std::string &text, std::string *area, int *number);
// "AREA ADDR=VALUE" as "D100=1234", "M5=1", "32CV200=0x12345678" (decimal,
// 0x hex, negative words as two's complement) applied to the memory. False
// with a message when malformed.
bool ApplySetting(Memory &memory, const std::string &setting, std::string *error);

// Live mode: values that move so that a demo shows change. One tick every
// kLiveTickMs: D0 and 32CV200 (number 0) count up by one, CV0 counts up on
// every tenth tick, Y0 changes on every fifth (tick % 5 == 0). Counting goes
// on from the value there, so a host's write sticks.
constexpr int kLiveTickMs = 100;
void LiveTick(Memory &memory, uint64_t tick);

// One complete request in, the controller's reply out: a data reply (STX,
// digits, ETX, checksum), ACK 0x06, or NAK 0x15 for a frame it cannot take.
// A speed switch is acknowledged (NAK for an unknown rate code); the session
// changes the rate.
// The frame is STX ... ETX plus two checksum digits, or a single ENQ.
class Controller {
public:
    explicit Controller(Memory &memory, int maxBytes = 255);
    std::string Answer(const std::string &frame);

private:
    Memory &memory_;
    int maxBytes_;
};

using fxserial::CharTimeUs;
using fxserial::LineSettings;

// When the controller answers. A controller in RUN serves its programming
// port in the END processing of each scan, so a request waits for the next
// END; in STOP it answers after about a millisecond.
struct ControllerTiming {
    int scanMs = 0;  // 0: answer as soon as the request is in
    int turnaroundUs = 0;  // fixed extra delay of every answer
    bool stopMode = false;
};

// The scan runs continuously from a phase drawn from the seed: ENDs lie at
// phase + k * scan. Returns the first END at or after takenUs, plus the
// turnaround (STOP: takenUs + 1 ms + the turnaround).
class ScanCycle {
public:
    ScanCycle(const ControllerTiming &timing, uint32_t seed);
    int64_t AnswerAtUs(int64_t takenUs) const;
    int64_t PhaseUs() const { return phaseUs_; }

private:
    ControllerTiming timing_;
    int64_t phaseUs_;
};

struct Options {
    LineSettings line;
    // The line model: requests are taken when their last character has
    // arrived, and replies go out a character time per byte, at `line`.
    bool pace = false;
    bool fragment = false;  // hand replies over in random small pieces
    int hangupAfter = 0;  // TCP: close the connection at a client's Nth request, once
    int resetAfter = 0;  // restart (the port back to 9600) after the Nth request, once
    int maxBytes = 255;  // largest byte count per frame; beyond it NAK
    int frameGapMs = 50;  // a frame not completed within this is discarded
    Faults faults;
    ControllerTiming timing;
    bool live = false;
    bool trace = false;  // every frame in and out on stderr
    bool logLine = false;  // keep a LineRecord of every reply (benchmarks)
};

// A reply and the time (us, on the caller's clock) at which to send it, with
// the request it answers and the time that request was complete.
struct Outgoing {
    std::string bytes;
    int64_t dueUs;
    std::string request;
    int64_t takenUs;
    int baudAfter = 0;  // the line runs at this rate once the bytes are out (0: unchanged)
};

// One reply as it went over the line, times in microseconds on the server's
// monotonic clock.
struct LineRecord {
    std::string request;  // the frame answered (a lone ENQ too)
    int replyChars = 0;
    int64_t requestReadUs = 0;  // first byte that came in after the previous reply
    int64_t takenUs = 0;  // the request's last character arrived
    int64_t dueUs = 0;  // the controller had its answer ready
    int64_t firstCharUs = 0;  // the reply's first character was on the line
    int64_t lastCharUs = 0;  // and its last
};

// The byte-stream side without I/O: framing, answering, the controller's
// timing and fault injection, on a microsecond clock the caller passes in.
class Session {
public:
    Session(Memory &memory, const Options &options);
    ~Session();
    // Bytes received at nowUs; returns the replies they complete.
    std::vector<Outgoing> Feed(const std::string &input, int64_t nowUs);
    // Discards a frame that has not been completed within the gap (answered
    // with NAK). Call it when NextDeadlineUs has passed.
    std::vector<Outgoing> Poll(int64_t nowUs);
    // When Poll has something to do, or -1.
    int64_t NextDeadlineUs() const;
    void SetAnswering(bool answering);
    // Bytes that came at another speed than the port's: not taken, counted.
    void NoteMisheard(const std::string &input, int64_t nowUs);
    FaultCounts Counts() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Serves a pseudo-terminal, a serial device or a TCP port (one client at a
// time, as a serial device server does) on a thread of its own.
class Server {
public:
    Server(Memory &memory, const Options &options);
    ~Server();  // stops and closes
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Opens a pseudo-terminal in raw mode; SlavePath() is the device to open.
    bool OpenPty(std::string *error);
    // Opens a serial device with the line settings of the options.
    bool OpenDevice(const std::string &path, std::string *error);
    std::string SlavePath() const;
    // Listens on HOST:PORT (port 0: any free one) for one client at a time;
    // a second is told so and closed. Its connection carries the line.
    bool Listen(const std::string &hostPort, std::string *error);
    // The address clients connect to, with the port in use; empty when not listening.
    std::string ListenAddress() const;
    // Closes the client's connection, as a device server that drops it.
    void DropClient();

    bool Start();
    void Stop();
    // Stops answering (everything received is ignored) or answers again.
    void SetAnswering(bool answering);
    FaultCounts Counts() const;
    // Every reply so far, when Options::logLine is set.
    std::vector<LineRecord> LineLog() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fxsim

#endif

// SPDX-License-Identifier: MIT
// The controller's end of its line: a pseudo-terminal, a serial device that
// is opened again when its other end comes back, or a TCP port that serves
// one client at a time and turns a second away.
#ifndef FXSIM_ENDPOINT_H
#define FXSIM_ENDPOINT_H

#include "sim/linepacer.h"
#include "sim/options.h"
#include "sim/session.h"

#include <cstdint>
#include <string>

namespace fxsim {

class LineEndpoint : public LineOutput {
public:
    LineEndpoint(const Session &session, const Options &options, const LineClock &clock);
    ~LineEndpoint() override;  // closes everything
    LineEndpoint(const LineEndpoint &) = delete;
    LineEndpoint &operator=(const LineEndpoint &) = delete;

    // Opens a pseudo-terminal in raw mode; SlavePath() is the device to open.
    bool OpenPty(std::string *error);
    // Opens a serial device with the line settings of the options.
    bool OpenDevice(const std::string &path, std::string *error);
    // Listens on HOST:PORT (port 0: any free one) for one client at a time.
    bool Listen(const std::string &hostPort, std::string *error);
    bool IsOpen() const { return fd_ >= 0 || listener_ >= 0; }
    std::string SlavePath() const { return slavePath_; }
    // The address clients connect to, with the port in use; empty when not listening.
    std::string ListenAddress() const;

    // What to poll: the line (in TCP mode the client, if any), the listener
    // and a client turned away; -1 where there is none.
    int LineFd() const { return fd_; }
    int ListenerFd() const { return listener_; }
    int TurnedAwayFd() const { return turnedAway_; }
    bool Tcp() const { return listener_ >= 0; }
    bool Device() const { return !devicePath_.empty(); }

    // Everything readable now; *failed when the read ended or failed.
    std::string ReadAll(bool *failed);
    // Whether the host's end of a pseudo-terminal runs at `baud`: a
    // pseudo-terminal carries bytes whatever speed either end is set to; a
    // wire does not. True for every other line.
    bool HostAtRate(int baud) const;

    // A serial line cannot refuse a second talker; a TCP server can, and says why.
    void AcceptClients();
    void DrainTurnedAway();
    // --hangup-after: true when the connection was closed instead of
    // answering the client's Nth request, once.
    bool HangUpIfDue();
    // Closes the TCP client's connection; true when there was one.
    bool CloseClient(const char *why);

    // The device's other end hung up: it is closed, and tried again later.
    void DeviceHungUp();
    void ReopenDevice(const LineSettings &line);
    // When ReopenDevice should be called next, or kNeverUs.
    int64_t ReopenDueUs() const;

    long Put(const char *bytes, size_t size) override;
    void SetRate(const LineSettings &line) override;

private:
    void TurnAway(int c);

    const Session &session_;
    const LineSettings line_;  // as opened
    const int hangupAfter_;
    const LineClock &clock_;
    int fd_ = -1;  // the line; in TCP mode the connected client, if any
    int slaveFd_ = -1;
    std::string slavePath_;
    int listener_ = -1;  // TCP mode: where clients connect
    std::string client_;  // address of the connected client
    int turnedAway_ = -1;  // TCP mode: a second client, told so, until it goes
    uint64_t requestsAtConnect_ = 0;
    bool hungUp_ = false;
    std::string devicePath_;  // --device: opened again once its peer has hung up
    int64_t reopenUs_ = 0;  // while the device is closed: when to try it next
};

}  // namespace fxsim

#endif

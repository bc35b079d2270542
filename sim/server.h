// SPDX-License-Identifier: MIT
// The simulated controller on a line: a pseudo-terminal, a serial device or
// a TCP port, served on a thread of its own.
#ifndef FXSIM_SERVER_H
#define FXSIM_SERVER_H

#include "sim/linepacer.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/session.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fxsim {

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

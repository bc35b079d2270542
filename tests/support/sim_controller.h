// SPDX-License-Identifier: MIT
// The simulated controller served by the test's own process, on a
// pseudo-terminal or over TCP on 127.0.0.1, and the arguments that put
// fxhost on its line.
#ifndef FX_TESTS_SIM_CONTROLLER_H
#define FX_TESTS_SIM_CONTROLLER_H

#include "sim/memory.h"
#include "sim/options.h"
#include "sim/server.h"

#include <QString>
#include <QStringList>

#include <string>

namespace fxtest {

// What the two lines share: the memory, its server and fxhost's arguments.
// `timeoutMs` is fxhost's reply time-out where a test names none. The
// controller answers at once, so a time-out is only waited out where a reply
// is missing on purpose.
struct SimController {
    SimController(const fxsim::Options &options, int timeoutMs)
        : server(memory, options), defaultTimeoutMs(timeoutMs)
    {
    }
    QStringList HostArgs(const QStringList &more, int timeoutMs = 0) const
    {
        const int timeout = timeoutMs > 0 ? timeoutMs : defaultTimeoutMs;
        return lineArgs
               + QStringList {"--driver", QStringLiteral(FX_DRIVER_PATH), "--timeout",
                              QString::number(timeout)}
               + more;
    }
    fxsim::Memory memory;
    fxsim::Server server;
    int defaultTimeoutMs;
    bool ready = false;

protected:
    QStringList lineArgs;  // how fxhost reaches the line
};

struct PtyController : SimController {
    explicit PtyController(const fxsim::Options &options = fxsim::Options(), int timeoutMs = 1000)
        : SimController(options, timeoutMs)
    {
        std::string error;
        ready = server.OpenPty(&error) && server.Start();
        path = QString::fromStdString(server.SlavePath());
        lineArgs = QStringList {"--port", path};
    }
    QString path;
};

// Served as a serial device server in raw TCP mode does; `where` is the
// listening HOST:PORT (port 0: any free one).
struct TcpController : SimController {
    explicit TcpController(const fxsim::Options &options = fxsim::Options(),
                           const std::string &where = "127.0.0.1:0", int timeoutMs = 1000)
        : SimController(options, timeoutMs)
    {
        std::string error;
        ready = server.Listen(where, &error) && server.Start();
        address = QString::fromStdString(server.ListenAddress());
        lineArgs = QStringList {"--tcp", address};
    }
    QString address;
};

}  // namespace fxtest

#endif

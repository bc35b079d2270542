// The simulated controller on a pseudo-terminal, served by the test's own
// process, and the arguments that put fxhost on its line.
#ifndef FX_TESTS_PTY_CONTROLLER_H
#define FX_TESTS_PTY_CONTROLLER_H

#include "sim/memory.h"
#include "sim/options.h"
#include "sim/server.h"

#include <QString>
#include <QStringList>

#include <string>

namespace fxtest {

struct PtyController {
    // `timeoutMs` is fxhost's reply time-out where a test names none. The pty
    // answers at once, so a time-out is only waited out where a reply is
    // missing on purpose.
    explicit PtyController(const fxsim::Options &options = fxsim::Options(), int timeoutMs = 1000)
        : server(memory, options), defaultTimeoutMs(timeoutMs)
    {
        std::string error;
        ready = server.OpenPty(&error) && server.Start();
        path = QString::fromStdString(server.SlavePath());
    }
    QStringList HostArgs(const QStringList &more, int timeoutMs = 0) const
    {
        const int timeout = timeoutMs > 0 ? timeoutMs : defaultTimeoutMs;
        return QStringList {"--port",    path,
                            "--driver",  QStringLiteral(FX_DRIVER_PATH),
                            "--timeout", QString::number(timeout)}
               + more;
    }
    fxsim::Memory memory;
    fxsim::Server server;
    int defaultTimeoutMs;
    bool ready = false;
    QString path;
};

}  // namespace fxtest

#endif

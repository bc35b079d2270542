// SPDX-License-Identifier: MIT
// The simulated controller as a child process on a pseudo-terminal: started,
// asked for its device path, and stopped by its process id.
#ifndef FXHOST_SIMPROCESS_H
#define FXHOST_SIMPROCESS_H

#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace fxhost {

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();  // stops it
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts the program and waits at most timeoutMs for its first line,
    // "PTY <path>". False with a message (the program is stopped again).
    bool Start(const QString &program, const QStringList &arguments, int timeoutMs,
               QString *ptyPath, QString *error);
    // Throws away what the simulator printed after its first line, so that it
    // never blocks on a full pipe.
    void DrainOutput();
    // SIGTERM, then SIGKILL if it has not ended within a moment.
    void Stop();
    pid_t Pid() const { return pid_; }

private:
    bool ReadFirstLine(int timeoutMs, QByteArray *line, QString *error);

    pid_t pid_ = -1;
    int output_ = -1;
};

// fxsim beside the program (build tree or installed), or the plain name.
QString DefaultSimPath(const QString &programDir);

// "PTY /dev/pts/3" to "/dev/pts/3"; empty for any other line.
QString PtyPathOf(const QByteArray &line);

}  // namespace fxhost

#endif

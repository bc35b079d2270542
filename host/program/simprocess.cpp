// SPDX-License-Identifier: MIT
#include "host/program/simprocess.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fxhost {
namespace {

constexpr int kStopGraceMs = 2000;
constexpr int kStopPollMs = 10;
const char kPtyPrefix[] = "PTY ";

qint64 NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// In the child: stdout to the pipe, end with the parent, become the program.
[[noreturn]] void ExecChild(const QByteArray &program, const QVector<QByteArray> &args, int pipeOut)
{
    ::dup2(pipeOut, STDOUT_FILENO);
    // Its own process group: a Ctrl-C at the terminal is fxhost's to handle,
    // which then stops the simulator itself.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.constData()));
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "fxhost: cannot start %s: %s\n", program.constData(), strerror(errno));
    ::_exit(127);
}

bool Reaped(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

SimProcess::~SimProcess()
{
    Stop();
}

bool SimProcess::Start(const QString &program, const QStringList &arguments, int timeoutMs,
                       QString *ptyPath, QString *error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = QStringLiteral("cannot start the simulator: %1")
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Everything the child needs is prepared before fork.
    const QByteArray path = QFile::encodeName(program);
    QVector<QByteArray> args;
    for (const QString &a : arguments)
        args.append(a.toLocal8Bit());
    pid_ = ::fork();
    if (pid_ == 0)
        ExecChild(path, args, fds[1]);
    ::close(fds[1]);
    output_ = fds[0];
    if (pid_ < 0) {
        *error = QStringLiteral("cannot start the simulator: %1")
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        Stop();
        return false;
    }
    QByteArray line;
    if (!ReadFirstLine(timeoutMs, &line, error)) {
        Stop();
        return false;
    }
    *ptyPath = PtyPathOf(line);
    if (ptyPath->isEmpty()) {
        *error = QStringLiteral("%1 did not name its pseudo-terminal (it printed \"%2\")")
                     .arg(program, QString::fromLocal8Bit(line));
        Stop();
        return false;
    }
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
    return true;
}

bool SimProcess::ReadFirstLine(int timeoutMs, QByteArray *line, QString *error)
{
    const qint64 deadline = NowMs() + timeoutMs;
    for (;;) {
        const qint64 left = deadline - NowMs();
        pollfd p {output_, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) == 0) {
            *error = QStringLiteral("the simulator did not start within %1 ms").arg(timeoutMs);
            return false;
        }
        char c = 0;
        const ssize_t n = ::read(output_, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = QStringLiteral("the simulator ended before it named its pseudo-terminal");
            return false;
        }
        if (c == '\n')
            return true;
        line->append(c);
    }
}

void SimProcess::DrainOutput()
{
    char buffer[256];
    while (output_ >= 0 && ::read(output_, buffer, sizeof buffer) > 0) { }
}

void SimProcess::Stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const qint64 deadline = NowMs() + kStopGraceMs;
        bool ended = Reaped(pid_);
        while (!ended && NowMs() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
            ended = Reaped(pid_);
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

QString DefaultSimPath(const QString &programDir)
{
    const QStringList places = {programDir + QStringLiteral("/../sim/fxsim"),
                                programDir + QStringLiteral("/fxsim")};
    for (const QString &candidate : places) {
        const QFileInfo info(candidate);
        if (info.isExecutable())
            return info.absoluteFilePath();
    }
    return QStringLiteral("fxsim");
}

QString PtyPathOf(const QByteArray &line)
{
    if (!line.startsWith(kPtyPrefix))
        return QString();
    return QString::fromLocal8Bit(line.mid(int(sizeof kPtyPrefix) - 1).trimmed());
}

}  // namespace fxhost

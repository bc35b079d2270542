// SPDX-License-Identifier: MIT
// fxhost run on a pseudo-terminal of the test's own, as a user would see it:
// what the screen showed until it held `until` (or the run limit passed),
// then SIGTERM and what came after it.
#ifndef FX_TESTS_TERMINAL_RUN_H
#define FX_TESTS_TERMINAL_RUN_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fxtest {

// Where fxhost's stderr goes: onto the same terminal (as in a shell), or
// nowhere (so that only stdout can show a text).
enum class Stderr { SameTerminal, Discarded };

// fxhost on a pseudo-terminal of `rows` x `columns` (0: a size nobody set),
// running until the object goes: then SIGTERM, what came after it, and the
// wait for its end.
class TerminalRun {
public:
    TerminalRun(const char *program, const QStringList &args, Stderr err, int rows = 0,
                int columns = 0)
    {
        screen_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (screen_ < 0 || grantpt(screen_) != 0 || unlockpt(screen_) != 0)
            return;
        SetSize(rows, columns);
        const int terminal = open(ptsname(screen_), O_RDWR | O_NOCTTY);
        std::vector<std::string> texts {program};
        for (const QString &a : args)
            texts.push_back(a.toStdString());
        std::vector<char *> argv;
        for (std::string &t : texts)
            argv.push_back(&t[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, terminal, 1);
        if (err == Stderr::SameTerminal)
            posix_spawn_file_actions_adddup2(&actions, terminal, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, screen_);
        if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(terminal);
    }
    ~TerminalRun()
    {
        Stop();
        if (screen_ >= 0)
            close(screen_);
    }
    TerminalRun(const TerminalRun &) = delete;
    TerminalRun &operator=(const TerminalRun &) = delete;

    bool Started() const { return pid_ > 0; }
    // Reads for `forMs`, or until what was shown from `from` on holds `enough`.
    bool Read(int forMs, const QByteArray &enough, int from = 0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
        const auto found = [&] { return !enough.isEmpty() && shown.indexOf(enough, from) >= 0; };
        while (std::chrono::steady_clock::now() < end && !found()) {
            pollfd pf = {screen_, POLLIN, 0};
            if (poll(&pf, 1, 20) <= 0 || !(pf.revents & POLLIN))
                continue;
            char buf[4096];
            const ssize_t n = ::read(screen_, buf, sizeof buf);
            if (n <= 0)
                break;
            shown.append(buf, int(n));
        }
        return found();
    }
    // The window changes size. The kernel signals only the foreground group
    // of a controlling terminal, which the program here is not: so, as the
    // kernel would, SIGWINCH to it.
    void Resize(int rows, int columns)
    {
        SetSize(rows, columns);
        kill(pid_, SIGWINCH);
    }
    // SIGTERM, what it shows after it, and the wait for the end.
    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        Read(200, QByteArray());
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    QByteArray shown;

private:
    void SetSize(int rows, int columns)
    {
        winsize w {};
        w.ws_row = static_cast<unsigned short>(rows);
        w.ws_col = static_cast<unsigned short>(columns);
        ioctl(screen_, TIOCSWINSZ, &w);
    }

    int screen_ = -1;
    pid_t pid_ = -1;
};

inline QByteArray ShownOnATerminal(const char *program, const QStringList &args,
                                   const QByteArray &until, Stderr err, int limitMs)
{
    TerminalRun run(program, args, err);
    if (!run.Started())
        return QByteArray();
    run.Read(limitMs, until);
    run.Stop();
    return run.shown;
}

}  // namespace fxtest

#endif

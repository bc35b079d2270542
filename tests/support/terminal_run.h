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
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fxtest {

// Where fxhost's stderr goes: onto the same terminal (as in a shell), or
// nowhere (so that only stdout can show a text).
enum class Stderr { SameTerminal, Discarded };

inline QByteArray ShownOnATerminal(const char *program, const QStringList &args,
                                   const QByteArray &until, Stderr err, int limitMs)
{
    const int screen = posix_openpt(O_RDWR | O_NOCTTY);
    if (screen < 0 || grantpt(screen) != 0 || unlockpt(screen) != 0)
        return QByteArray();
    const int terminal = open(ptsname(screen), O_RDWR | O_NOCTTY);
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
    posix_spawn_file_actions_addclose(&actions, screen);
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(terminal);
    QByteArray shown;
    const auto read = [&](int forMs, const QByteArray &enough) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
        while (std::chrono::steady_clock::now() < end
               && (enough.isEmpty() || !shown.contains(enough))) {
            pollfd pf = {screen, POLLIN, 0};
            if (poll(&pf, 1, 20) <= 0 || !(pf.revents & POLLIN))
                continue;
            char buf[4096];
            const ssize_t n = ::read(screen, buf, sizeof buf);
            if (n <= 0)
                break;
            shown.append(buf, int(n));
        }
    };
    if (started) {
        read(limitMs, until);
        kill(pid, SIGTERM);
        read(200, QByteArray());
        waitpid(pid, nullptr, 0);
    }
    close(screen);
    return shown;
}

}  // namespace fxtest

#endif

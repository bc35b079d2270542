// SPDX-License-Identifier: MIT
// fxsim: the simulated controller on a pseudo-terminal or a serial device.
#include "sim/cli.h"
#include "sim/devicetext.h"
#include "sim/memory.h"
#include "sim/replay.h"
#include "sim/server.h"
#include "sim/session.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// Exit statuses a script can test.
constexpr int kExitOk = 0;
constexpr int kExitDevice = 1;
constexpr int kExitUsage = 2;

void PrintCounts(const fxsim::FaultCounts &c)
{
    std::fprintf(
        stderr,
        "requests %llu, enquiries %llu, replies %llu, rejected %llu, partial %llu, "
        "ignored %llu; injected: dropped %llu, corrupted %llu, nak %llu, truncated %llu, "
        "delayed %llu; speed: switches %llu, restarts %llu, misheard %llu\n",
        static_cast<unsigned long long>(c.requests), static_cast<unsigned long long>(c.enquiries),
        static_cast<unsigned long long>(c.replies), static_cast<unsigned long long>(c.rejected),
        static_cast<unsigned long long>(c.partial), static_cast<unsigned long long>(c.ignored),
        static_cast<unsigned long long>(c.dropped), static_cast<unsigned long long>(c.corrupted),
        static_cast<unsigned long long>(c.naked), static_cast<unsigned long long>(c.truncated),
        static_cast<unsigned long long>(c.delayed), static_cast<unsigned long long>(c.switches),
        static_cast<unsigned long long>(c.restarts), static_cast<unsigned long long>(c.misheard));
}

}  // namespace

int main(int argc, char **argv)
{
    // Blocked before any thread starts, so only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    fxsim::CommandLine cl;
    std::string message;
    switch (fxsim::ParseCommandLine(app.arguments(), &cl, &message)) {
    case fxsim::ParseResult::Help:
    case fxsim::ParseResult::Version:
        std::fputs(message.c_str(), stdout);
        return kExitOk;
    case fxsim::ParseResult::Error:
        std::fprintf(stderr, "fxsim: %s (see fxsim --help)\n", message.c_str());
        return kExitUsage;
    case fxsim::ParseResult::Run:
        break;
    }

    fxsim::Memory memory;
    if (!cl.replay.empty()) {
        cl.options.replay = fxsim::LoadReplay(cl.replay, &message);
        if (!cl.options.replay) {
            std::fprintf(stderr, "fxsim: --replay %s\n", message.c_str());
            return kExitUsage;
        }
    }
    fxsim::Server server(memory, cl.options);
    // The capture's values (over zeros, or over the power-on values of the
    // system devices when --model was given), and --set over both.
    if (cl.options.replay) {
        const int seeded = cl.options.replay->Seed(memory);
        std::fputs(
            fxsim::ReplayNote(cl.replay, *cl.options.replay, seeded, !cl.options.model).c_str(),
            stderr);
    }
    for (const std::string &s : cl.settings) {
        if (!fxsim::ApplySetting(memory, s, &message)) {
            std::fprintf(stderr, "fxsim: --set %s\n", message.c_str());
            return kExitUsage;
        }
    }
    const bool opened = !cl.listen.empty()  ? server.Listen(cl.listen, &message)
                        : cl.device.empty() ? server.OpenPty(&message)
                                            : server.OpenDevice(cl.device, &message);
    if (!opened || !server.Start()) {
        std::fprintf(stderr, "fxsim: %s\n", opened ? "cannot start serving" : message.c_str());
        return kExitDevice;
    }
    if (!cl.listen.empty())
        std::printf("TCP %s\n", server.ListenAddress().c_str());
    else if (cl.device.empty())
        std::printf("PTY %s\n", server.SlavePath().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    if (cl.options.trace)
        PrintCounts(server.Counts());
    return kExitOk;
}

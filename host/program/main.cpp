// SPDX-License-Identifier: MIT
// fxhost: a stand-in runtime for the FX3U/FX3G driver.
#include "host/program/app.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int)
{
    stopRequested = 1;
}

void HandleStopSignals()
{
    struct sigaction action { };
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fxhost"));
    HandleStopSignals();
    // A sleep may end 50 us late by default: a good part of a character at
    // 115,200 baud, added to every reply the exchange loop waits for.
    prctl(PR_SET_TIMERSLACK, 1000UL);
    return fxhost::RunHost(QCoreApplication::arguments(), QCoreApplication::applicationDirPath(),
                           &stopRequested, stdout, stderr);
}

// fxhost: a stand-in runtime for the FX3U/FX3G driver.
#include "host/app.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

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
    return fxhost::RunHost(QCoreApplication::arguments(), QCoreApplication::applicationDirPath(),
                           &stopRequested, stdout, stderr);
}

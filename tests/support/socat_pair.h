// SPDX-License-Identifier: MIT
// Two pseudo-terminals joined by socat, as a field engineer joins a host to
// a simulator: both ends set up by socat, not by the test, in 8N1. fxsim
// serves one end (it opens it again when socat comes back); the host takes
// the other. Stopping socat removes both ends, as an unplugged USB adapter
// removes its device; starting it again makes them anew under the same names.
#ifndef FX_TESTS_SOCAT_PAIR_H
#define FX_TESTS_SOCAT_PAIR_H

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

namespace fxtest {

class SocatPair {
public:
    SocatPair()
    {
        a_ = dir_.path() + QStringLiteral("/A");
        b_ = dir_.path() + QStringLiteral("/B");
        StartSocat();
    }
    ~SocatPair()
    {
        for (QProcess *p : {&sim_, &socat_})
            End(p);
    }
    bool Ready() const { return QFile::exists(a_) && QFile::exists(b_); }
    bool StartSimulator(const QStringList &args)
    {
        sim_.start(QStringLiteral(FXSIM_PATH), QStringList {"--device", b_} + args);
        return sim_.waitForStarted(5000);
    }
    // socat ends, and both ends of the pair are gone.
    bool StopSocat()
    {
        End(&socat_);
        return !QFile::exists(a_) && !QFile::exists(b_);
    }
    // Both ends anew under the same names; true when they are there.
    bool StartSocat()
    {
        socat_.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a_,
                                               QStringLiteral("pty,raw,echo=0,link=") + b_});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!Ready() && std::chrono::steady_clock::now() < deadline)
            socat_.waitForFinished(20);
        return Ready();
    }
    const QString &HostEnd() const { return a_; }

private:
    static void End(QProcess *p)
    {
        if (p->state() == QProcess::NotRunning)
            return;
        p->terminate();
        if (!p->waitForFinished(2000))
            p->kill();
        p->waitForFinished();
    }

    QTemporaryDir dir_;
    QString a_, b_;
    QProcess socat_, sim_;
};

}  // namespace fxtest

#endif

// SPDX-License-Identifier: MIT
// fxsim as a process of its own, serving TCP on 127.0.0.1 (any free port), as
// the far side of a serial device server: for the tests that need the real
// program, not the simulator in the test's own process.
#ifndef FX_TESTS_TCP_SIM_PROCESS_H
#define FX_TESTS_TCP_SIM_PROCESS_H

#include <QProcess>
#include <QString>
#include <QStringList>

namespace fxtest {

class TcpSimProcess {
public:
    explicit TcpSimProcess(const QStringList &args)
    {
        process_.start(QStringLiteral(FXSIM_PATH), QStringList {"--listen", "127.0.0.1:0"} + args);
        while (address_.isEmpty() && process_.waitForReadyRead(5000)) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (line.startsWith(QLatin1String("TCP ")))
                address_ = line.mid(4);
        }
    }
    ~TcpSimProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    TcpSimProcess(const TcpSimProcess &) = delete;
    TcpSimProcess &operator=(const TcpSimProcess &) = delete;

    // HOST:PORT, empty when it did not start serving.
    const QString &Address() const { return address_; }
    // Stops it by its own process; what it said on stderr.
    QString Stop()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished();
        return QString::fromUtf8(process_.readAllStandardError());
    }

private:
    QProcess process_;
    QString address_;
};

}  // namespace fxtest

#endif

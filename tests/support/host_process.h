// fxhost as a child process of a test: started with arguments, waited for
// within a bound, its output collected; stopped by its process id.
#ifndef FX_TESTS_HOST_PROCESS_H
#define FX_TESTS_HOST_PROCESS_H

#include <QMap>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <functional>

namespace fxtest {

constexpr int kHostRunLimitMs = 20000;  // no run of fxhost may take longer

struct HostOutcome {
    bool ended = false;
    int status = -1;
    QString out;
    QString err;
};

class HostProcess {
public:
    HostProcess(const QString &program, const QStringList &args)
    {
        process_.start(program, args);
        process_.waitForStarted(kHostRunLimitMs);
    }
    ~HostProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // Collects output until `done` holds or the bound passes.
    bool WaitUntil(const std::function<bool()> &done, int limitMs = kHostRunLimitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            process_.waitForReadyRead(50);
            err_ += QString::fromUtf8(process_.readAllStandardError());
            out_ += QString::fromUtf8(process_.readAllStandardOutput());
        }
        return done();
    }
    // Until stderr holds `text` `times` times.
    bool WaitForError(const QString &text, int times = 1)
    {
        return WaitUntil([&] { return err_.count(text) >= times; });
    }
    bool WaitForOutput(const QString &text)
    {
        return WaitUntil([&] { return out_.contains(text); });
    }
    // Waits for the end (SIGTERM first when `stop`); what it printed.
    HostOutcome Finish(bool stop = false)
    {
        HostOutcome o;
        if (stop)
            process_.terminate();
        o.ended = process_.waitForFinished(kHostRunLimitMs);
        if (!o.ended) {
            process_.kill();
            process_.waitForFinished();
        }
        o.status = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        o.out = out_ + QString::fromUtf8(process_.readAllStandardOutput());
        o.err = err_ + QString::fromUtf8(process_.readAllStandardError());
        return o;
    }

private:
    QProcess process_;
    QString out_;
    QString err_;
};

inline HostOutcome RunHostProcess(const QString &program, const QStringList &args)
{
    return HostProcess(program, args).Finish();
}

// Plain lines "NAME DECIMAL HEX BITS STATE": name to state and decimal value.
struct PlainRow {
    QString decimal, state;
};

inline QMap<QString, PlainRow> PlainRowsOf(const QString &out)
{
    QMap<QString, PlainRow> rows;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() >= 5 && !line.startsWith(QLatin1Char('#')) && f[0] != QLatin1String("write"))
            rows[f[0]] = {f[1], f[4]};
    }
    return rows;
}

}  // namespace fxtest

#endif

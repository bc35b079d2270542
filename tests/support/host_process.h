// SPDX-License-Identifier: MIT
// fxhost as a child process of a test: started with arguments, waited for
// within a bound, its output collected whole or line by line; stopped by its
// process id. A sanitizer's report in its stderr fails the test.
#ifndef FX_TESTS_HOST_PROCESS_H
#define FX_TESTS_HOST_PROCESS_H

// Beside this header: not every test that includes it names tests/ a root.
#include "sanitizer_report.h"

#include <QMap>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <functional>

namespace fxtest {

// No run of fxhost may take longer, but one whose case names its own bound.
constexpr int kHostRunLimitMs = 20000;

// The value after `option` in the arguments ("--timeout 30" or
// "--timeout=30"), or `otherwise`.
inline int OptionValue(const QStringList &args, const QString &option, int otherwise)
{
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == option && i + 1 < args.size())
            return args[i + 1].toInt();
        if (args[i].startsWith(option + QLatin1Char('=')))
            return args[i].mid(option.size() + 1).toInt();
    }
    return otherwise;
}

// How long a test waits for fxhost with these arguments to do what it waits
// for before it calls the run broken: the program's start, a few refreshes
// of the live output and a couple of requests that wait out every try, at
// the case's own --interval, --timeout and --retries (a try that failed also
// waits for the line to go quiet). So a broken build fails a case with short
// time-outs in seconds, and a case that waits out time-outs on purpose has
// room for them. Never more than kHostRunLimitMs.
inline int RunLimitMs(const QStringList &args)
{
    constexpr int kStartMs = 3000;
    constexpr int kRefreshes = 4;
    constexpr int kRequests = 2;
    constexpr int kQuietAfterFailureMs = 250;
    const int interval = OptionValue(args, QStringLiteral("--interval"), 500);
    const int timeout = OptionValue(args, QStringLiteral("--timeout"), 1000);
    const int tries = OptionValue(args, QStringLiteral("--retries"), 2) + 1;
    const qint64 limit = kStartMs + qint64(kRefreshes) * interval
                         + qint64(kRequests) * tries * (timeout + kQuietAfterFailureMs);
    return int(qMin<qint64>(limit, kHostRunLimitMs));
}

struct HostOutcome {
    bool ended = false;
    int status = -1;
    QString out;
    QString err;
};

class HostProcess {
public:
    // `limitMs` bounds the run instead of RunLimitMs, for a case that takes
    // longer on purpose (0: RunLimitMs).
    HostProcess(const QString &program, const QStringList &args, int limitMs = 0)
        : limitMs_(limitMs > 0 ? limitMs : RunLimitMs(args))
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
        err_ += QString::fromUtf8(process_.readAllStandardError());
        ExpectNoSanitizerReport(err_, "fxhost");
    }
    // Collects output until `done` holds or the bound passes: by default the
    // case's own (RunLimitMs).
    bool WaitUntil(const std::function<bool()> &done, int limitMs = 0)
    {
        const auto deadline = std::chrono::steady_clock::now()
                              + std::chrono::milliseconds(limitMs > 0 ? limitMs : limitMs_);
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
    // The next whole line of standard output, trimmed; false when none is
    // complete within `waitMs`. Not to be mixed with WaitUntil, which takes
    // the output in bulk.
    bool NextLine(QString *line, int waitMs = 50)
    {
        if (!process_.canReadLine() && !process_.waitForReadyRead(waitMs))
            return false;
        if (!process_.canReadLine())
            return false;
        *line = QString::fromUtf8(process_.readLine()).trimmed();
        return true;
    }
    // Standard error so far.
    QString Errors()
    {
        err_ += QString::fromUtf8(process_.readAllStandardError());
        return err_;
    }
    // Standard output so far.
    QString Output()
    {
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        return out_;
    }
    // SIGKILL, as a crash or a power cut would end it; waits for the end.
    void Kill()
    {
        process_.kill();
        process_.waitForFinished();
    }
    // Waits for the end (SIGTERM first when `stop`); what it printed.
    HostOutcome Finish(bool stop = false)
    {
        HostOutcome o;
        if (stop)
            process_.terminate();
        o.ended = process_.waitForFinished(limitMs_);
        if (!o.ended) {
            process_.kill();
            process_.waitForFinished();
        }
        o.status = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        // Kept as well, for Errors() after the end.
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        err_ += QString::fromUtf8(process_.readAllStandardError());
        o.out = out_;
        o.err = err_;
        return o;
    }

private:
    int limitMs_;
    QProcess process_;
    QString out_;
    QString err_;
};

inline HostOutcome RunHostProcess(const QString &program, const QStringList &args, int limitMs = 0)
{
    return HostProcess(program, args, limitMs).Finish();
}

// Plain lines "NAME DECIMAL HEX BITS STATE", by name; the state "not
// current" is two words.
struct PlainRow {
    QString decimal, hex, bits, state;
};

inline QMap<QString, PlainRow> PlainRowsOf(const QStringList &lines)
{
    QMap<QString, PlainRow> rows;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() >= 5 && !line.startsWith(QLatin1Char('#')) && f[0] != QLatin1String("write")) {
            rows[f[0]] = {f[1], f[2], f[3], f[4]};
        }
    }
    return rows;
}

inline QMap<QString, PlainRow> PlainRowsOf(const QString &out)
{
    return PlainRowsOf(out.split(QLatin1Char('\n')));
}

}  // namespace fxtest

#endif

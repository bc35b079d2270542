// SPDX-License-Identifier: MIT
// Headless Chromium driven through its DevTools protocol on a pipe
// (--remote-debugging-pipe: commands in on fd 3, answers out on fd 4, each
// message JSON ended by a NUL): open pages in tabs, evaluate script in one,
// collect what each logs as an error, take a screenshot. Started and stopped
// by its process id.
#ifndef FX_TESTS_CDP_PIPE_H
#define FX_TESTS_CDP_PIPE_H

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fxtest {

class Browser {
public:
    static constexpr const char *kProgram = "/usr/bin/chromium";

    Browser(int width, int height) : width_(width), height_(height)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        toBrowser_ = in[1];
        fromBrowser_ = out[0];
        fcntl(toBrowser_, F_SETFD, FD_CLOEXEC);
        fcntl(fromBrowser_, F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 3);
        posix_spawn_file_actions_adddup2(&actions, out[1], 4);
        const int quiet = open("/dev/null", O_WRONLY);
        posix_spawn_file_actions_adddup2(&actions, quiet, 1);
        posix_spawn_file_actions_adddup2(&actions, quiet, 2);
        const std::string profile = "--user-data-dir=" + profile_.path().toStdString();
        const std::string size = "--window-size=" + std::to_string(width) + ","
                                 + std::to_string(height);
        std::vector<std::string> args {kProgram,
                                       "--headless",
                                       "--no-sandbox",
                                       "--disable-gpu",
                                       "--no-first-run",
                                       "--hide-scrollbars",
                                       "--remote-debugging-pipe",
                                       "--disable-dev-shm-usage",
                                       profile,
                                       size,
                                       "about:blank"};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        started_ = posix_spawn(&pid_, kProgram, &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(quiet);
    }
    ~Browser()
    {
        if (toBrowser_ >= 0)
            close(toBrowser_);
        if (fromBrowser_ >= 0)
            close(fromBrowser_);
        if (started_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return started_; }

    // A new tab on `url`, attached: later commands go to it. `first` runs
    // in the page before its own scripts. Errors are collected from the
    // start.
    bool Open(const QString &url, const QString &first = QString())
    {
        const QJsonObject target = Call(QStringLiteral("Target.createTarget"),
                                        {{QStringLiteral("url"), QStringLiteral("about:blank")}},
                                        false);
        const QJsonObject attached = Call(
            QStringLiteral("Target.attachToTarget"),
            {{QStringLiteral("targetId"), target.value(QStringLiteral("targetId"))},
             {QStringLiteral("flatten"), true}},
            false);
        session_ = attached.value(QStringLiteral("sessionId")).toString();
        if (session_.isEmpty())
            return false;
        tabs_.push_back({target.value(QStringLiteral("targetId")).toString(), session_});
        for (const char *domain : {"Runtime.enable", "Log.enable", "Page.enable"})
            Call(QLatin1String(domain), {});
        // The window has a least width of its own (500 px): the page gets
        // the size asked for.
        Call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
             {{QStringLiteral("width"), width_},
              {QStringLiteral("height"), height_},
              {QStringLiteral("deviceScaleFactor"), 1},
              {QStringLiteral("mobile"), false}});
        if (!first.isEmpty())
            Call(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"),
                 {{QStringLiteral("source"), first}});
        return Call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}})
            .contains(QStringLiteral("frameId"));
    }
    int Tabs() const { return int(tabs_.size()); }
    // Later commands go to the tab opened `tab`th, from 0.
    void Use(int tab) { session_ = tabs_.at(size_t(tab)).session; }
    void CloseTab(int tab)
    {
        Call(QStringLiteral("Target.closeTarget"),
             {{QStringLiteral("targetId"), tabs_.at(size_t(tab)).target}}, false);
    }
    // What the tab in use logged as an error so far: exceptions, console
    // errors, failed loads.
    QStringList Errors()
    {
        Evaluate(QStringLiteral("0"));  // reads the events that came before
        return errors_.value(session_);
    }
    // The value of a script in the page (promises awaited).
    QJsonValue Evaluate(const QString &expression)
    {
        const QJsonObject r = Call(QStringLiteral("Runtime.evaluate"),
                                   {{QStringLiteral("expression"), expression},
                                    {QStringLiteral("returnByValue"), true},
                                    {QStringLiteral("awaitPromise"), true}});
        return r.value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
    }
    // Until the script's value is true, or the bound passes.
    bool WaitFor(const QString &expression, int limitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Evaluate(expression).toBool())
                return true;
            usleep(100000);
        }
        return false;
    }
    QByteArray Screenshot()
    {
        const QJsonObject r = Call(QStringLiteral("Page.captureScreenshot"),
                                   {{QStringLiteral("format"), QStringLiteral("png")}});
        return QByteArray::fromBase64(r.value(QStringLiteral("data")).toString().toLatin1());
    }

private:
    QJsonObject Call(const QString &method, const QJsonObject &params, bool inPage = true)
    {
        QJsonObject message {{QStringLiteral("id"), ++lastId_},
                             {QStringLiteral("method"), method},
                             {QStringLiteral("params"), params}};
        if (inPage)
            message.insert(QStringLiteral("sessionId"), session_);
        QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
        bytes.append('\0');
        if (write(toBrowser_, bytes.constData(), size_t(bytes.size())) != bytes.size())
            return {};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const int end = buffer_.indexOf('\0');
            if (end >= 0) {
                const QJsonObject answer = QJsonDocument::fromJson(buffer_.left(end)).object();
                buffer_.remove(0, end + 1);
                if (answer.value(QStringLiteral("id")).toInt() == lastId_)
                    return answer.value(QStringLiteral("result")).toObject();
                NoteError(answer);
                continue;  // an event, or the answer to another command
            }
            pollfd p {fromBrowser_, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = read(fromBrowser_, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            buffer_.append(chunk, int(n));
        }
        return {};
    }

    void NoteError(const QJsonObject &event)
    {
        const QString method = event.value(QStringLiteral("method")).toString();
        const QJsonObject params = event.value(QStringLiteral("params")).toObject();
        QString text;
        if (method == QLatin1String("Runtime.exceptionThrown")) {
            text = QJsonDocument(params.value(QStringLiteral("exceptionDetails")).toObject())
                       .toJson(QJsonDocument::Compact);
        } else if (method == QLatin1String("Runtime.consoleAPICalled")
                   && params.value(QStringLiteral("type")).toString() == QLatin1String("error")) {
            text = QJsonDocument(params.value(QStringLiteral("args")).toArray())
                       .toJson(QJsonDocument::Compact);
        } else if (method == QLatin1String("Log.entryAdded")) {
            const QJsonObject entry = params.value(QStringLiteral("entry")).toObject();
            if (entry.value(QStringLiteral("level")).toString() == QLatin1String("error"))
                text = entry.value(QStringLiteral("text")).toString() + QLatin1Char(' ')
                       + entry.value(QStringLiteral("url")).toString();
        }
        if (!text.isEmpty())
            errors_[event.value(QStringLiteral("sessionId")).toString()] << text;
    }

    struct Tab {
        QString target;
        QString session;
    };
    const int width_;
    const int height_;
    QTemporaryDir profile_;
    std::vector<Tab> tabs_;
    QHash<QString, QStringList> errors_;  // by session
    pid_t pid_ = -1;
    bool started_ = false;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int lastId_ = 0;
    QString session_;
    QByteArray buffer_;
};

}  // namespace fxtest

#endif

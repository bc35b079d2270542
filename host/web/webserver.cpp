#include "host/web/webserver.h"

#include "host/web/webassets.h"

#include <QJsonDocument>

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace fxhost {

// httplib's own pool queues every connection it accepts, without a bound:
// this one serves kWorkers at once, lets kWaiting wait, and beyond that
// holds the accepting thread, so that the kernel's backlog keeps the rest.
class ConnectionQueue {
public:
    ConnectionQueue(int workers, int waiting) : workers_(workers), waiting_(waiting) { }
    ~ConnectionQueue() { Shutdown(); }

    void Start()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutdown_ = false;
        released_ = false;
        for (int i = 0; i < workers_; ++i)
            threads_.emplace_back([this] { Work(); });
    }
    void Enqueue(std::function<void()> fn)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return int(jobs_.size()) < waiting_ || released_; });
        jobs_.push_back(std::move(fn));
        work_.notify_one();
    }
    // The accepting thread must not wait any more: the server stops.
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        room_.notify_all();
    }
    // Serves what waits, then ends the workers.
    void Shutdown()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shutdown_ = released_ = true;
            work_.notify_all();
            room_.notify_all();
        }
        for (std::thread &t : threads_)
            t.join();
        threads_.clear();
    }
    int Open() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return active_ + int(jobs_.size());
    }

private:
    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return !jobs_.empty() || shutdown_; });
            if (jobs_.empty())
                return;
            std::function<void()> fn = std::move(jobs_.front());
            jobs_.pop_front();
            ++active_;
            room_.notify_one();
            lock.unlock();
            fn();
            lock.lock();
            --active_;
        }
    }

    const int workers_;
    const int waiting_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable room_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    int active_ = 0;
    bool shutdown_ = false;
    bool released_ = false;
};

namespace {

// What httplib's server holds: it deletes it when it stops listening.
class QueueHandle final : public httplib::TaskQueue {
public:
    explicit QueueHandle(ConnectionQueue &queue) : queue_(queue) { }
    void enqueue(std::function<void()> fn) override { queue_.Enqueue(std::move(fn)); }
    void shutdown() override { queue_.Shutdown(); }

private:
    ConnectionQueue &queue_;
};

const char kJson[] = "application/json";

void Refuse(httplib::Response &res, int status, const QString &reason)
{
    res.status = status;
    const QJsonObject body {{QStringLiteral("error"), reason}};
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), kJson);
}

void SendJson(httplib::Response &res, const QByteArray &json)
{
    res.set_content(json.constData(), size_t(json.size()), kJson);
}

}  // namespace

WebServer::WebServer(WebState &state, WebWrites &writes, const WebServerSetup &setup)
    : state_(state), writes_(writes), setup_(setup),
      queue_(std::make_unique<ConnectionQueue>(kWorkers, kWaiting)),
      server_(std::make_unique<httplib::Server>())
{
}

WebServer::~WebServer()
{
    Stop();
}

int WebServer::OpenConnections() const
{
    return queue_->Open();
}

void WebServer::Route()
{
    httplib::Server &s = *server_;
    s.new_task_queue = [this] { return new QueueHandle(*queue_); };
    s.set_payload_max_length(kMaxBody);
    // A client that sends nothing, or leaves a connection idle, gives its
    // worker back soon; the stop waits no longer than this either.
    s.set_read_timeout(3, 0);
    s.set_write_timeout(3, 0);
    s.set_keep_alive_timeout(2);
    s.set_default_headers({{"Cache-Control", "no-store"},
                           {"X-Content-Type-Options", "nosniff"},
                           {"X-Frame-Options", "DENY"},
                           {"Referrer-Policy", "no-referrer"},
                           {"Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"}});
    s.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        // Two Host lines could name two servers: which one is meant is unknown.
        if (req.get_header_value_count("Host") == 1
            && HostAccepted(req.get_header_value("Host"), accepted_))
            return httplib::Server::HandlerResponse::Unhandled;
        // 421: this server is not the one the name asked for.
        Refuse(res, 421, QStringLiteral("unknown Host"));
        return httplib::Server::HandlerResponse::Handled;
    });
    s.set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
            Refuse(res, 500, QStringLiteral("internal error"));
        });
    for (const WebAsset &a : WebAssets()) {
        const WebAsset *asset = &a;
        s.Get(asset->path, [asset](const httplib::Request &, httplib::Response &res) {
            res.set_content(reinterpret_cast<const char *>(asset->data), asset->size, asset->type);
        });
    }
    s.Get("/api/values", [this](const httplib::Request &, httplib::Response &res) {
        SendJson(res, state_.ValuesJson());
    });
    s.Get("/api/stats", [this](const httplib::Request &, httplib::Response &res) {
        SendJson(res, state_.StatsJson());
    });
    s.Get("/api/page", [this](const httplib::Request &, httplib::Response &res) {
        SendJson(res, state_.PageJson());
    });
    s.Get("/api/events", [this](const httplib::Request &, httplib::Response &res) {
        if (state_.pushClients.fetch_add(1) >= kPushClients) {
            --state_.pushClients;
            Refuse(res, 503, QStringLiteral("too many pages open"));
            return;
        }
        auto seen = std::make_shared<WebState::Seen>();
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, seen](size_t, httplib::DataSink &sink) {
                const std::string event = state_.NextEvent(seen.get(), kHeartbeatMs);
                // A client that went away fails the write, at the latest
                // with the next heartbeat, and its worker is free again.
                return !event.empty() && sink.write(event.data(), event.size());
            },
            [this](bool) { --state_.pushClients; });
    });
    s.Post("/api/write", [this](const httplib::Request &req, httplib::Response &res) {
        const WriteAsk ask {req.get_header_value("Host"), req.get_header_value("Origin"),
                            req.get_header_value("Sec-Fetch-Site"),
                            req.get_header_value("Content-Type"),
                            req.get_header_value("Authorization")};
        const WriteVerdict verdict = JudgeWrite(setup_.writes, ask);
        if (verdict.httpStatus != 0) {
            Refuse(res, verdict.httpStatus, verdict.reason);
            return;
        }
        const WebWriteAnswer answer = writes_.Submit(QByteArray::fromStdString(req.body),
                                                     kWriteWaitMs);
        res.status = answer.httpStatus;
        SendJson(res, QJsonDocument(answer.body).toJson(QJsonDocument::Compact));
    });
}

bool WebServer::Start(QString *error)
{
    Route();
    const std::string &host = setup_.place.host;
    errno = 0;
    if (setup_.place.port == 0) {
        port_ = server_->bind_to_any_port(host);
    } else {
        port_ = server_->bind_to_port(host, setup_.place.port) ? setup_.place.port : -1;
    }
    if (port_ <= 0) {
        *error = QStringLiteral("--http: cannot listen on %1: %2")
                     .arg(QString::fromStdString(fxnet::EndpointText(setup_.place)),
                          errno != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                     : QStringLiteral("no such address"));
        return false;
    }
    accepted_ = AcceptedHosts(QString::fromStdString(host), port_, setup_.allowHosts);
    queue_->Start();
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the server runs would not reach it.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void WebServer::Stop()
{
    if (!thread_.joinable())
        return;
    state_.Close();
    writes_.Close();
    queue_->Release();
    server_->stop();
    thread_.join();
    queue_->Shutdown();
}

}  // namespace fxhost

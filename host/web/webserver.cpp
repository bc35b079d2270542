// SPDX-License-Identifier: MIT
#include "host/web/webserver.h"

#include "host/web/metrics.h"
#include "host/web/webassets.h"

#include "net/tcp.h"

#include <QJsonDocument>

#include <microhttpd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fxhost {

// What a request has brought so far, between the calls for its pieces.
struct WebServer::Request {
    std::string body;
};

namespace {

const char kJson[] = "application/json";
// The text exposition format a Prometheus server scrapes.
const char kMetricsType[] = "text/plain; version=0.0.4; charset=utf-8";
// Each connection runs on a thread of its own: small stacks keep
// kConnections of them within a 32-bit address space.
constexpr size_t kThreadStack = 512 * 1024;
constexpr int kBacklog = 64;

const char *HeaderOf(MHD_Connection *c, const char *name)
{
    const char *value = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
    return value ? value : "";
}

int HeaderCount(MHD_Connection *c, const char *name)
{
    struct Count {
        const char *name;
        int n = 0;
    } count {name};
    MHD_get_connection_values(
        c, MHD_HEADER_KIND,
        [](void *cls, MHD_ValueKind, const char *key, const char *) {
            Count *k = static_cast<Count *>(cls);
            k->n += strcasecmp(key, k->name) == 0 ? 1 : 0;
            return MHD_YES;
        },
        &count);
    return count.n;
}

bool HasBody(MHD_Connection *c)
{
    const std::string length = HeaderOf(c, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return (!length.empty() && length != "0")
           || *HeaderOf(c, MHD_HTTP_HEADER_TRANSFER_ENCODING) != '\0';
}

// What every answer says about how it may be used.
void AddCommonHeaders(MHD_Response *r)
{
    MHD_add_response_header(r, "Cache-Control", "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "X-Frame-Options", "DENY");
    MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(r, "Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
}

bool Send(MHD_Connection *c, unsigned status, MHD_Response *r, const char *type)
{
    AddCommonHeaders(r);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    const bool queued = MHD_queue_response(c, status, r) == MHD_YES;
    MHD_destroy_response(r);
    return queued;
}

bool SendCopy(MHD_Connection *c, unsigned status, const QByteArray &bytes, const char *type)
{
    return Send(c, status,
                MHD_create_response_from_buffer(size_t(bytes.size()),
                                                const_cast<char *>(bytes.constData()),
                                                MHD_RESPMEM_MUST_COPY),
                type);
}

bool Refuse(MHD_Connection *c, unsigned status, const QString &reason)
{
    const QJsonObject body {{QStringLiteral("error"), reason}};
    return SendCopy(c, status, QJsonDocument(body).toJson(QJsonDocument::Compact), kJson);
}

const WebAsset *AssetAt(const std::string &url)
{
    for (const WebAsset &a : WebAssets()) {
        if (url == a.path)
            return &a;
    }
    return nullptr;
}

// The server's threads (its listener, and each connection's, which the
// listener starts) take the processor only when the exchange loop does not
// want it: a storm of requests must not slow the polling. A thread's nice
// value is its own on Linux and passes to the threads it starts, so the
// server is started from a thread of its own that has lowered its own.
constexpr int kServerNice = 19;

MHD_Daemon *BelowTheLoop(const std::function<MHD_Daemon *()> &start)
{
    MHD_Daemon *daemon = nullptr;
    std::thread starter([&] {
        setpriority(PRIO_PROCESS, 0, kServerNice);
        daemon = start();
    });
    starter.join();
    return daemon;
}

bool IsApi(const std::string &url)
{
    return url.rfind("/api/", 0) == 0;
}

// The method each route answers; empty where there is no such route.
std::string MethodOf(const std::string &url)
{
    if (url == "/api/write")
        return MHD_HTTP_METHOD_POST;
    if (AssetAt(url) || url == "/api/values" || url == "/api/stats" || url == "/api/page"
        || url == "/api/events" || url == "/metrics")
        return MHD_HTTP_METHOD_GET;
    return std::string();
}

// One push client: the event being sent and what it has been sent.
struct Stream {
    WebState *state;
    WebState::Seen seen;
    std::string event;
    size_t sent = 0;
};

ssize_t ReadStream(void *cls, uint64_t, char *buf, size_t max)
{
    Stream *s = static_cast<Stream *>(cls);
    if (s->sent == s->event.size()) {
        // A client that went away fails the send, at the latest with the
        // next heartbeat, and its thread ends.
        s->event = s->state->NextEvent(&s->seen, WebServer::kHeartbeatMs);
        s->sent = 0;
        if (s->event.empty())
            return MHD_CONTENT_READER_END_OF_STREAM;
    }
    const size_t n = std::min(max, s->event.size() - s->sent);
    std::memcpy(buf, s->event.data() + s->sent, n);
    s->sent += n;
    return ssize_t(n);
}

void EndStream(void *cls)
{
    Stream *s = static_cast<Stream *>(cls);
    --s->state->pushClients;
    delete s;
}

}  // namespace

// libmicrohttpd's callbacks, into the server they were given.
struct WebServerCalls {
    static MHD_Result Answer(void *cls, MHD_Connection *c, const char *url, const char *method,
                             const char *, const char *upload, size_t *uploadSize, void **context)
    {
        WebServer *s = static_cast<WebServer *>(cls);
        return s->Answer(c, url, method, upload, uploadSize, context) ? MHD_YES : MHD_NO;
    }
    static void Completed(void *cls, MHD_Connection *c, void **context, MHD_RequestTerminationCode)
    {
        delete static_cast<WebServer::Request *>(*context);
        *context = nullptr;
        static_cast<WebServer *>(cls)->clock_.Waiting(c);
    }
    static void Connection(void *cls, MHD_Connection *c, void **,
                           MHD_ConnectionNotificationCode code)
    {
        RequestClock &clock = static_cast<WebServer *>(cls)->clock_;
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo *info = MHD_get_connection_info(
                c, MHD_CONNECTION_INFO_CONNECTION_FD);
            clock.Opened(c, info ? info->connect_fd : -1);
        } else {
            clock.Closed(c);
        }
    }
};

WebServer::WebServer(WebState &state, WebWrites &writes, const WebServerSetup &setup)
    : state_(state), writes_(writes), setup_(setup), clock_(std::chrono::milliseconds(kRequestMs))
{
}

WebServer::~WebServer()
{
    Stop();
}

int WebServer::OpenConnections() const
{
    return clock_.Open();
}

bool WebServer::Answer(MHD_Connection *c, const std::string &url, const std::string &method,
                       const char *upload, size_t *uploadSize, void **context)
{
    if (*context == nullptr) {
        // The head is here, nothing of a body yet.
        *context = new Request;
        return AnswerHead(c, url, method);
    }
    Request *request = static_cast<Request *>(*context);
    if (*uploadSize > 0) {
        // A chunked body announces no length: past the bound, it ends here.
        if (request->body.size() + *uploadSize > kMaxBody)
            return false;
        request->body.append(upload, *uploadSize);
        *uploadSize = 0;
        return true;
    }
    clock_.Answering(c);
    return ServeWrite(c, request->body);
}

WebServer::Refusal WebServer::JudgeRoute(MHD_Connection *c, const std::string &url,
                                         const std::string &method) const
{
    // Two Host lines could name two servers: which one is meant is unknown.
    // 421: this server is not the one the name asked for.
    const std::string host = HeaderOf(c, MHD_HTTP_HEADER_HOST);
    if (HeaderCount(c, MHD_HTTP_HEADER_HOST) != 1 || !HostAccepted(host, accepted_))
        return {421, QStringLiteral("unknown Host")};
    const std::string allowed = MethodOf(url);
    if (allowed.empty())
        return {404, QStringLiteral("no such page")};
    if (method != allowed && !(method == MHD_HTTP_METHOD_HEAD && allowed == MHD_HTTP_METHOD_GET))
        return {405, QStringLiteral("not with %1").arg(QString::fromStdString(method))};
    if (IsApi(url) && FromAnotherPage(host, HeaderOf(c, "Origin"), HeaderOf(c, "Sec-Fetch-Site")))
        return {403, QStringLiteral("the page's data is for the page itself")};
    if (allowed != MHD_HTTP_METHOD_POST && HasBody(c))
        return {413, QStringLiteral("only a write carries a body")};
    return {};
}

WebServer::Refusal WebServer::JudgeWriteHead(MHD_Connection *c) const
{
    const WriteAsk ask {HeaderOf(c, MHD_HTTP_HEADER_HOST), HeaderOf(c, "Origin"),
                        HeaderOf(c, "Sec-Fetch-Site"), HeaderOf(c, MHD_HTTP_HEADER_CONTENT_TYPE),
                        HeaderOf(c, MHD_HTTP_HEADER_AUTHORIZATION)};
    const WriteVerdict verdict = JudgeWrite(setup_.writes, ask);
    if (verdict.httpStatus != 0)
        return {verdict.httpStatus, verdict.reason};
    const char *length = MHD_lookup_connection_value(c, MHD_HEADER_KIND,
                                                     MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length && std::strtoull(length, nullptr, 10) > kMaxBody)
        return {413, QStringLiteral("a write is at most %1 bytes").arg(kMaxBody)};
    return {};
}

bool WebServer::AnswerHead(MHD_Connection *c, const std::string &url, const std::string &method)
{
    // Refused before anything is served or a push client counted.
    Refusal refusal = JudgeRoute(c, url, method);
    if (refusal.status == 0 && method == MHD_HTTP_METHOD_POST) {
        refusal = JudgeWriteHead(c);
        if (refusal.status == 0)
            return true;  // the body comes next
    }
    clock_.Answering(c);
    if (refusal.status != 0)
        return Refuse(c, unsigned(refusal.status), refusal.reason);
    return Serve(c, url);
}

bool WebServer::Serve(MHD_Connection *c, const std::string &url)
{
    if (url == "/api/values")
        return SendCopy(c, 200, state_.ValuesJson(), kJson);
    if (url == "/api/stats")
        return SendCopy(c, 200, state_.StatsJson(), kJson);
    if (url == "/api/page")
        return SendCopy(c, 200, state_.PageJson(), kJson);
    if (url == "/api/events")
        return ServeEvents(c);
    if (url == "/metrics")
        return SendCopy(c, 200, MetricsNow(), kMetricsType);
    const WebAsset *asset = AssetAt(url);
    return Send(c, 200,
                MHD_create_response_from_buffer(
                    asset->size, const_cast<unsigned char *>(asset->data), MHD_RESPMEM_PERSISTENT),
                asset->type);
}

// The page's own snapshot, and the web writes' outcomes: a scrape costs the
// exchange thread nothing.
QByteArray WebServer::MetricsNow() const
{
    MetricsFacts facts = state_.Metrics();
    writes_.CountOutcomes(facts.writes);
    {
        std::lock_guard<std::mutex> lock(moreMutex_);
        if (more_)
            more_(&facts);
    }
    return MetricsText(facts);
}

void WebServer::SetMoreMetrics(MoreMetrics more)
{
    std::lock_guard<std::mutex> lock(moreMutex_);
    more_ = std::move(more);
}

bool WebServer::ServeEvents(MHD_Connection *c)
{
    if (state_.pushClients.fetch_add(1) >= kPushClients) {
        --state_.pushClients;
        return Refuse(c, 503, QStringLiteral("too many pages open"));
    }
    // The stream gives the push client back when the answer ends.
    Stream *stream = new Stream {&state_, {}, {}, 0};
    MHD_Response *r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, ReadStream,
                                                        stream, EndStream);
    if (!r) {
        EndStream(stream);
        return false;
    }
    MHD_add_response_header(r, "X-Accel-Buffering", "no");
    return Send(c, 200, r, "text/event-stream");
}

bool WebServer::ServeWrite(MHD_Connection *c, const std::string &body)
{
    const WebWriteAnswer answer = writes_.Submit(QByteArray::fromStdString(body), kWriteWaitMs);
    return SendCopy(c, unsigned(answer.httpStatus),
                    QJsonDocument(answer.body).toJson(QJsonDocument::Compact), kJson);
}

bool WebServer::Start(QString *error)
{
    std::string why;
    const int fd = fxnet::ListenTcp(setup_.place, &why);
    if (fd < 0) {
        *error = QStringLiteral("--http: %1").arg(QString::fromStdString(why));
        return false;
    }
    // A browser opens several connections at once, and a burst beyond a
    // short backlog waits for the client's SYN to come again.
    listen(fd, kBacklog);
    port_ = fxnet::LocalEndpointOf(fd).port;
    accepted_ = AcceptedHosts(QString::fromStdString(setup_.place.host), port_, setup_.allowHosts);
    clock_.Start();
    daemon_ = BelowTheLoop([&] {
        return MHD_start_daemon(
            MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL, 0,
            nullptr, nullptr, &WebServerCalls::Answer, this, MHD_OPTION_LISTEN_SOCKET, fd,
            MHD_OPTION_CONNECTION_LIMIT, unsigned(kConnections), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
            kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
            MHD_OPTION_THREAD_STACK_SIZE, kThreadStack, MHD_OPTION_NOTIFY_COMPLETED,
            &WebServerCalls::Completed, this, MHD_OPTION_NOTIFY_CONNECTION,
            &WebServerCalls::Connection, this, MHD_OPTION_END);
    });
    if (!daemon_) {
        close(fd);
        clock_.Stop();
        *error = QStringLiteral("--http: cannot start the web server on %1")
                     .arg(QString::fromStdString(fxnet::EndpointText(setup_.place)));
        return false;
    }
    return true;
}

void WebServer::Stop()
{
    if (!daemon_)
        return;
    // Push streams and waiting writes end first, so that their threads do.
    state_.Close();
    writes_.Close();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    clock_.Stop();
}

}  // namespace fxhost

// SPDX-License-Identifier: MIT
#include "host/mqtt/mqttclient.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace fxhost {
namespace {

// Messages handed to the library and not yet acknowledged by the broker.
constexpr int kWindow = 64;
// Seconds; the pause between attempts grows from the first to the second while the broker stays
// away.
constexpr unsigned kReconnectFirstS = 1;
constexpr unsigned kReconnectMostS = 30;
constexpr const char *kSystemCaPath = "/etc/ssl/certs";

// The library has to be initialised before its other calls, and once for all clients in the
// process.
void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// For MOSQ_ERR_ERRNO the reason is in errno, taken as it stands at the call.
QString ErrorText(int rc)
{
    return QString::fromUtf8(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
}

// The library takes null as "not given", while an empty string would count as a file name. The
// pointer lives only as long as the array passed in, so callers keep that in a named variable.
const char *OrNull(const QByteArray &text)
{
    return text.isEmpty() ? nullptr : text.constData();
}

}  // namespace

// The thread must end before the handle goes, since its callbacks use both the handle and this
// object. After Stop looping_ is false and only the handle is left to free.
MqttClient::~MqttClient()
{
    if (looping_)
        mosquitto_loop_stop(mosq_, true);
    if (mosq_)
        mosquitto_destroy(mosq_);
}

// Asks the encoding for a fresh Will on each call: once in Configure, then after each lost
// connection, where nobody takes the error.
bool MqttClient::SetWill(QString *error)
{
    const MqttMessage will = encoding_->WillForConnect();
    const int rc = mosquitto_will_set(mosq_, will.topic.constData(), will.payload.size(),
                                      will.payload.constData(), qos_, will.retain);
    if (rc != MOSQ_ERR_SUCCESS && error)
        *error = QStringLiteral("MQTT will: %1").arg(ErrorText(rc));
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttClient::Configure(const MqttSettings &s, QString *error)
{
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!s.user.isEmpty()) {
        const int rc = mosquitto_username_pw_set(
            mosq_, s.user.toUtf8().constData(),
            s.password.isEmpty() ? nullptr : s.password.toUtf8().constData());
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("MQTT user: %1").arg(ErrorText(rc));
            return false;
        }
    }
    if (s.broker.tls) {
        const QByteArray ca = s.ca.toLocal8Bit(), cert = s.cert.toLocal8Bit(),
                         key = s.key.toLocal8Bit();
        // The system's certificate directory is used only when no CA file is given.
        const int rc = mosquitto_tls_set(mosq_, OrNull(ca), ca.isEmpty() ? kSystemCaPath : nullptr,
                                         OrNull(cert), OrNull(key), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("MQTT TLS: %1").arg(ErrorText(rc));
            return false;
        }
    }
    if (!SetWill(error))
        return false;
    mosquitto_reconnect_delay_set(mosq_, kReconnectFirstS, kReconnectMostS, true);
    mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::OnDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttClient::OnPublish);
    mosquitto_message_callback_set(mosq_, &MqttClient::OnMessageArrived);
    return true;
}

bool MqttClient::Start(const MqttSettings &s, GatewayEncoding &encoding, OnMessage onMessage,
                       OnNews onNews, QString *error)
{
    InitLibrary();
    // The members the callbacks read without the lock are set before the thread starts.
    qos_ = s.qos;
    encoding_ = &encoding;
    onMessage_ = std::move(onMessage);
    onNews_ = std::move(onNews);
    // The true asks for a clean session: the broker forgets the subscriptions with the connection,
    // so OnConnect has to subscribe each time. The library hands this back to the callbacks as
    // self.
    mosq_ = mosquitto_new(s.id.toUtf8().constData(), true, this);
    if (!mosq_) {
        *error = QStringLiteral("MQTT client: %1").arg(ErrorText(MOSQ_ERR_ERRNO));
        return false;
    }
    if (!Configure(s, error))
        return false;
    int rc = mosquitto_loop_start(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("MQTT client thread: %1").arg(ErrorText(rc));
        return false;
    }
    // Set before connecting, so that the destructor stops the thread even if Start fails below.
    looping_ = true;
    rc = mosquitto_connect_async(mosq_, s.broker.host.toUtf8().constData(), s.broker.port,
                                 s.keepAliveS);
    // A broker not up yet is tried again by the loop, with back-off.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO) {
        *error = QStringLiteral("MQTT broker %1:%2: %3")
                     .arg(s.broker.host)
                     .arg(s.broker.port)
                     .arg(ErrorText(rc));
        return false;
    }
    // Unlike the news from the callbacks, this comes on the caller's thread.
    if (rc == MOSQ_ERR_ERRNO && onNews_)
        onNews_(QStringLiteral("MQTT broker %1:%2 not reached yet (%3): trying again")
                    .arg(s.broker.host)
                    .arg(s.broker.port)
                    .arg(ErrorText(rc)));
    return true;
}

void MqttClient::OnConnect(mosquitto *mosq, void *self, int rc)
{
    auto *c = static_cast<MqttClient *>(self);
    if (rc != 0) {
        bool tell = false;
        {
            std::lock_guard<std::mutex> lock(c->mutex_);
            // Each retry may be refused again: three refusals with the same code are told once, a
            // different code is told anew.
            tell = c->lastRefusal_ != rc;
            c->lastRefusal_ = rc;
        }
        // The handler is called without the lock, so it may call Connected(), which takes it.
        if (tell && c->onNews_)
            c->onNews_(QStringLiteral("MQTT broker refused the connection: %1")
                           .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    // Ahead of everything that waited: the sender waits for connected_.
    for (MqttMessage m : c->encoding_->OnConnect()) {
        // AsSent works on the copy and may hold the message back. These publishes bypass Publish,
        // which would wait for a connected_ that is not set yet.
        if (c->encoding_->AsSent(&m))
            mosquitto_publish(mosq, nullptr, m.topic.constData(), m.payload.size(),
                              m.payload.constData(), c->qos_, m.retain);
    }
    for (const QByteArray &topic : c->encoding_->CommandTopics())
        mosquitto_subscribe(mosq, nullptr, topic.constData(), 1);
    {
        std::lock_guard<std::mutex> lock(c->mutex_);
        c->connected_ = true;
        c->unacknowledged_ = 0;
        c->lastRefusal_ = 0;
        c->toldAway_ = false;
    }
    c->connects_.fetch_add(1);
    c->changed_.notify_all();
    if (c->onNews_)
        c->onNews_(QStringLiteral("MQTT connected"));
}

void MqttClient::OnDisconnect(mosquitto *, void *self, int rc)
{
    auto *c = static_cast<MqttClient *>(self);
    bool was = false, tellAway = false;
    {
        std::lock_guard<std::mutex> lock(c->mutex_);
        // Tells a lost connection from an attempt that failed; only the first needs a new Will.
        was = c->connected_;
        c->connected_ = false;
        // A broker that cannot be reached is told once until it can.
        tellAway = !was && !c->toldAway_ && c->lastRefusal_ == 0;
        c->toldAway_ = c->toldAway_ || tellAway;
    }
    // Wakes Stop too, which has no acknowledgement to wait for once the connection is gone.
    c->changed_.notify_all();
    // The library reconnects on this thread after this: a session of the
    // encoding's own (Sparkplug's bdSeq) leaves a new Will for that.
    if (was)
        c->SetWill(nullptr);
    // A zero rc is the disconnect that Stop asked for, which is no news.
    if (!c->onNews_ || rc == 0)
        return;
    if (was)
        c->onNews_(QStringLiteral("MQTT connection lost (%1): reconnecting").arg(ErrorText(rc)));
    else if (tellAway)
        c->onNews_(QStringLiteral("MQTT broker not reached (%1): trying again").arg(ErrorText(rc)));
}

void MqttClient::OnPublish(mosquitto *, void *self, int)
{
    auto *c = static_cast<MqttClient *>(self);
    {
        std::lock_guard<std::mutex> lock(c->mutex_);
        // What OnConnect publishes is not counted, and a connect sets the count to 0, so an
        // acknowledgement can arrive at 0; the count must not go below.
        if (c->unacknowledged_ > 0)
            --c->unacknowledged_;
    }
    c->changed_.notify_all();
}

void MqttClient::OnMessageArrived(mosquitto *, void *self, const mosquitto_message *m)
{
    auto *c = static_cast<MqttClient *>(self);
    // Both are copied, as the library frees the message after the callback. The payload may hold
    // zero bytes, so its length is passed along.
    if (c->onMessage_)
        c->onMessage_(QByteArray(m->topic),
                      QByteArray(static_cast<const char *>(m->payload), m->payloadlen));
}

bool MqttClient::Send(const MqttMessage &m)
{
    int mid = 0;
    return mosquitto_publish(mosq_, &mid, m.topic.constData(), m.payload.size(),
                             m.payload.constData(), qos_, m.retain)
           == MOSQ_ERR_SUCCESS;
}

bool MqttClient::Publish(const MqttMessage &m, int waitMs)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                               [&] { return connected_ && unacknowledged_ < kWindow; }))
            return false;
        // The place is taken before sending, because the acknowledgement can arrive on the
        // library's thread before Send returns. At 63 a message passes and makes it 64; the next
        // waits for OnPublish.
        ++unacknowledged_;
    }
    // Not under the lock: the library's thread takes it in its callbacks.
    MqttMessage out = m;
    const bool due = encoding_->AsSent(&out);
    if (due && Send(out))
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    // Gives the place back, unless a reconnect has reset the count meanwhile.
    if (unacknowledged_ > 0)
        --unacknowledged_;
    // A message the encoding held back counts as dealt with; false here means the library did not
    // take it.
    return !due;
}

bool MqttClient::Connected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

void MqttClient::Stop(const MqttMessage &offline, int waitMs)
{
    if (!mosq_)
        return;
    // Publish and the wait after it each have their own bound of waitMs.
    if (Publish(offline, waitMs)) {
        // Until the broker has it, or the bound passes.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                          [&] { return !connected_ || unacknowledged_ == 0; });
    }
    // Disconnecting makes the loop end; without it the unforced stop below would wait for a thread
    // that keeps running.
    mosquitto_disconnect(mosq_);
    if (looping_)
        mosquitto_loop_stop(mosq_, false);
    looping_ = false;
}

}  // namespace fxhost

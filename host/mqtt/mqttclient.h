// SPDX-License-Identifier: MIT
// The broker connection, over libmosquitto: its network thread
// (mosquitto_loop_start) connects, keeps alive and reconnects with back-off;
// the Will is set before the first connect; each connect publishes the
// online status and subscribes to the commands again. Publishing waits for
// the connection and for room in a window of messages the broker has not
// acknowledged, so that the library's own unbounded queue stays short and
// what waits, waits in fxhost's bounded one.
#ifndef FXHOST_MQTTCLIENT_H
#define FXHOST_MQTTCLIENT_H

#include "host/mqtt/encoding.h"
#include "host/mqtt/mqttsettings.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

struct mosquitto;
struct mosquitto_message;

namespace fxhost {

class MqttClient {
public:
    // On the client's thread: a message on a subscribed topic.
    using OnMessage = std::function<void(const QByteArray &topic, const QByteArray &payload)>;
    // On the client's thread: connected, lost, refused; a line for stderr.
    using OnNews = std::function<void(const QString &news)>;

    MqttClient() = default;
    ~MqttClient();
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Starts connecting; false with why when the settings are unusable (a
    // broker not there yet is no failure: it is tried again).
    // `encoding` outlives the client; it gives the Will before each
    // connection, what goes first on each connect, and stamps what goes out.
    bool Start(const MqttSettings &s, GatewayEncoding &encoding, OnMessage onMessage, OnNews onNews,
               QString *error);
    // Waits at most waitMs for the connection and room; false when the
    // message was not handed over.
    bool Publish(const MqttMessage &m, int waitMs);
    // Says offline (a clean disconnect sends no Will), within waitMs, and
    // disconnects.
    void Stop(const MqttMessage &offline, int waitMs);
    bool Connected() const;
    // How many times it connected so far, from any thread.
    int Connects() const { return connects_.load(); }

private:
    static void OnConnect(mosquitto *, void *self, int rc);
    static void OnDisconnect(mosquitto *, void *self, int rc);
    static void OnPublish(mosquitto *, void *self, int mid);
    static void OnMessageArrived(mosquitto *, void *self, const mosquitto_message *m);
    bool Configure(const MqttSettings &s, QString *error);
    // The Will of the next connection; false when the library refuses it.
    bool SetWill(QString *error);
    bool Send(const MqttMessage &m);

    mosquitto *mosq_ = nullptr;
    bool looping_ = false;
    int qos_ = 1;
    GatewayEncoding *encoding_ = nullptr;
    OnMessage onMessage_;
    OnNews onNews_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false;
    int unacknowledged_ = 0;
    int lastRefusal_ = 0;  // told once until it changes
    bool toldAway_ = false;
    std::atomic<int> connects_ {0};
};

}  // namespace fxhost

#endif

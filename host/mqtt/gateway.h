// SPDX-License-Identifier: MIT
// fxhost --mqtt: the gateway beside the live output. On the exchange thread
// it sees each screen's snapshot, picks what changed (report by exception)
// and puts it on the outbound queue, and serves the write commands between
// two steps; its sender thread hands the queue to the broker, and the
// client's thread brings the commands in. Nothing on the exchange thread
// waits on the broker.
#ifndef FXHOST_GATEWAY_H
#define FXHOST_GATEWAY_H

#include "host/line/clock.h"
#include "host/mqtt/diskqueue.h"
#include "host/mqtt/encoding.h"
#include "host/mqtt/exception.h"
#include "host/mqtt/idjournal.h"
#include "host/mqtt/mqttclient.h"
#include "host/mqtt/mqttsettings.h"
#include "host/mqtt/mqttwrites.h"
#include "host/mqtt/outbound.h"
#include "host/mqtt/sparkplugencoding.h"
#include "host/views/liveview.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace fxhost {

// The gateway as a monitoring server sees it, from any thread.
struct MqttFigures {
    bool connected = false;
    qint64 waitingInMemory = 0;
    qint64 waitingOnDisk = 0;
    qint64 published = 0;
    qint64 dropped = 0;  // while the broker was away, the oldest first
};

class MqttGateway final : public LiveCompanion {
public:
    // Messages kept while the broker is away or slow, and their bytes.
    static constexpr int kMaxWaiting = 100000;
    static constexpr qint64 kMaxWaitingBytes = 16 * 1024 * 1024;

    // Connecting once it returns (a broker not up yet is tried again); null
    // with a message when the client cannot start.
    // `disk` (optional) keeps what waits for the broker.
    static std::unique_ptr<MqttGateway>
    Start(const MqttSettings &settings, std::unique_ptr<GatewayEncoding> encoding,
          std::unique_ptr<DiskQueue> disk, const QVector<Variable> &variables, const DriverApi &api,
          int language, Clock &clock, qint64 toEpochUs, FILE *err, QString *error);
    ~MqttGateway() override;  // ends it as End does

    // Answers what waits, sends what it can within a bound, says offline
    // and disconnects. Once the runner is done with it; again is nothing.
    void End();

    // Waits up to waitMs (in short naps, while *stop is 0) for the broker to
    // take the connection; true when it did.
    bool AwaitBroker(int waitMs, const volatile std::sig_atomic_t *stop) const;

    void Snapshot(const LiveSnapshot &s) override;
    void BetweenSteps() override;

    MqttFigures Figures() const;
    // "MQTT: 120 published, 0 dropped; commands: ..." for the end of a run.
    QString Summary() const;

private:
    MqttGateway(const MqttSettings &settings, std::unique_ptr<GatewayEncoding> encoding,
                const QVector<Variable> &variables, const DriverApi &api, int language,
                Clock &clock, qint64 toEpochUs, FILE *err);
    void SendAll();
    // Without a queue directory, or while nothing waits on disk: straight
    // from memory. Else in order through the disk.
    void SendFromMemory();
    void SendThroughDisk();
    void SpillToDisk();
    void Tell(const QString &news);
    // `all`: everything, as after a connect to a broker that may have lost
    // what it retained.
    void ReportLink(const LiveSnapshot &s, bool all);
    void ReportValues(const LiveSnapshot &s, bool all);

    MqttSettings settings_;
    std::unique_ptr<GatewayEncoding> encoding_;
    // The same encoding when it is Sparkplug B's, which reports and takes
    // commands its own way; null for the plain topics.
    SparkplugEncoding *sparkplug_ = nullptr;
    QVector<Variable> variables_;
    qint64 toEpochUs_;
    FILE *err_;
    Outbound outbound_;
    ExceptionFilter filter_;
    MqttWrites writes_;
    MqttClient client_;
    std::unique_ptr<DiskQueue> disk_;  // the sender's, while it runs
    std::atomic<qint64> diskDropped_ {0};  // disk_'s, for other threads
    IdJournal journal_;  // the sender's too, with disk_
    std::mutex answeredMutex_;
    std::deque<QPair<QString, WriteResult>> answered_;  // for the journal
    void JournalAnswers();
    std::atomic<qint64> onDisk_ {0};
    std::thread sender_;
    std::atomic<bool> stopSending_ {false};
    bool ended_ = false;
    std::atomic<qint64> published_ {0};
    // Exchange thread only.
    bool linkTold_ = false;
    LinkState link_ = LinkState::Connected;
    qint64 linkToldUs_ = 0;
    int connectsSeen_ = 0;
};

// The gateway of the options (--mqtt and the rest): says where it publishes
// on `err`. Null with a message when it cannot start, and *usage when the
// options are at fault rather than the machine.
std::unique_ptr<MqttGateway> StartMqttGateway(const HostOptions &o,
                                              const QVector<Variable> &variables,
                                              const DriverApi &api, Clock &clock, qint64 toEpochUs,
                                              FILE *err, QString *error, bool *usage);

}  // namespace fxhost

#endif

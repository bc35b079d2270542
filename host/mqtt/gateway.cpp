// SPDX-License-Identifier: MIT
#include "host/mqtt/gateway.h"

#include "host/mqtt/jsonencoding.h"
#include "host/views/valuerows.h"

#include <chrono>

namespace fxhost {
namespace {

// Turns each snapshot into messages through the encoding and pushes them onto outbound_, from
// which the thread in SendAll feeds the client, by way of disk_ while anything waits there.
// Commands go the other way: the client's callback hands them to writes_, BetweenSteps serves
// them, and each answer becomes a message on outbound_ too. While the sender runs, disk_ and
// journal_ are its own, and atomics carry their counts to other threads. Start and End each depend
// on the order of their steps.
constexpr int kSendWaitMs = 100;
// At the end: how long what waits may take to reach the broker.
constexpr int kDrainMs = 3000;
constexpr int kOfflineWaitMs = 1000;

// A negative loop time means "never read" and must stay -1; with the offset added it would look
// like a real moment.
qint64 EpochOf(qint64 loopUs, qint64 toEpochUs)
{
    return loopUs < 0 ? -1 : loopUs + toEpochUs;
}

}  // namespace

MqttGateway::MqttGateway(const MqttSettings &settings, std::unique_ptr<GatewayEncoding> encoding,
                         const QVector<Variable> &variables, const DriverApi &api, int language,
                         Clock &clock, qint64 toEpochUs, FILE *err)
    : settings_(settings), encoding_(std::move(encoding)), variables_(variables),
      toEpochUs_(toEpochUs), err_(err), outbound_(kMaxWaiting, kMaxWaitingBytes),
      filter_(settings.deadbands, settings.heartbeatUs),
      writes_(
          api, variables_, language, settings.writes, [&clock] { return clock.NowUs(); },
          [this](const WriteResult &r) {
              // An empty topic is how an encoding says it has no message for this result. The push
              // relies on outbound_ being declared, and so built, before writes_.
              MqttMessage m = encoding_->Result(r);
              if (!m.topic.isEmpty())
                  outbound_.Push(std::move(m));
          })
{
    // A second view of the object encoding_ owns, null for any other encoding; it must not outlive
    // or be deleted apart from encoding_.
    sparkplug_ = dynamic_cast<SparkplugEncoding *>(encoding_.get());
}

// The journal is loaded before the client starts, so that a command the broker delivers again on
// the first connect is already known. The sender starts last, when everything it uses is in place.
// On failure the half-built gateway is destroyed, which runs End.
std::unique_ptr<MqttGateway> MqttGateway::Start(const MqttSettings &settings,
                                                std::unique_ptr<GatewayEncoding> encoding,
                                                std::unique_ptr<DiskQueue> disk,
                                                const QVector<Variable> &variables,
                                                const DriverApi &api, int language, Clock &clock,
                                                qint64 toEpochUs, FILE *err, QString *error)
{
    std::unique_ptr<MqttGateway> g(new MqttGateway(settings, std::move(encoding), variables, api,
                                                   language, clock, toEpochUs, err));
    MqttGateway *self = g.get();
    self->disk_ = std::move(disk);
    if (self->disk_) {
        self->onDisk_ = self->disk_->Count();
        QVector<QPair<QString, WriteResult>> before;
        if (!self->journal_.Open(self->disk_->Directory(), MqttWrites::kRemembered, &before, error))
            return nullptr;
        for (const auto &a : before)
            self->writes_.Preload(a.first, a.second);
        // Set after the preload, so answers that came from the journal do not pass through here.
        // The callback only queues; the file is written by the sender, which keeps disk work off
        // the thread that calls this.
        self->writes_.SetOnRemembered([self](const QString &key, const WriteResult &r) {
            std::lock_guard<std::mutex> lock(self->answeredMutex_);
            self->answered_.push_back({key, r});
        });
    }
    const QByteArray commands = self->encoding_->CommandTopic();
    // Runs on the client's thread. `commands` is copied into the lambda as the local is gone by
    // then; `self` stays valid because End stops the client before the members go.
    auto onMessage = [self, commands](const QByteArray &topic, const QByteArray &payload) {
        if (self->sparkplug_) {
            for (const QString &news : self->sparkplug_->Command(topic, payload, self->writes_))
                self->Tell(news);
        } else if (topic == commands) {
            self->writes_.Submit(payload);
        }
    };
    if (!self->client_.Start(
            settings, *self->encoding_, onMessage,
            [self](const QString &news) { self->Tell(news); }, error))
        return nullptr;
    self->sender_ = std::thread([self] { self->SendAll(); });
    return g;
}

MqttGateway::~MqttGateway()
{
    End();
}

void MqttGateway::End()
{
    if (ended_)
        return;
    ended_ = true;
    // First, so that the answers it gives to waiting commands still get into the queue drained
    // below.
    writes_.Close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs);
    // Waits only while connected, as without a broker nothing would drain and the three seconds
    // would be lost.
    while ((!outbound_.Empty() || onDisk_ > 0) && client_.Connected()
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stopSending_ = true;
    outbound_.Close();
    // Not joinable when Start failed before the thread was made. Past the join, this thread may
    // use disk_ and journal_ itself.
    if (sender_.joinable())
        sender_.join();
    // For the next run.
    if (disk_) {
        SpillToDisk();
        JournalAnswers();
    }
    // Last, once nothing else publishes. A broker discards the Will on an orderly disconnect, so
    // the same message is handed over here to be published as the offline notice.
    client_.Stop(encoding_->Will(), kOfflineWaitMs);
}

void MqttGateway::Tell(const QString &news)
{
    std::fprintf(err_, "fxhost: %s\n", qPrintable(news));
    std::fflush(err_);
}

// In order: a message the client did not take stays at the front.
void MqttGateway::JournalAnswers()
{
    // The swap keeps the lock short: the file is written after it is released, so whoever adds an
    // answer does not wait for the disk.
    std::deque<QPair<QString, WriteResult>> taken;
    {
        std::lock_guard<std::mutex> lock(answeredMutex_);
        taken.swap(answered_);
    }
    for (const auto &a : taken)
        journal_.Append(a.first, a.second);
}

void MqttGateway::SendAll()
{
    while (!stopSending_) {
        if (disk_)
            JournalAnswers();
        // While anything is on disk, newer messages must queue behind it. Sent straight from
        // memory they would overtake, and an older value arriving later would remain as the
        // retained one.
        if (disk_ && !disk_->Empty())
            SendThroughDisk();
        else
            SendFromMemory();
    }
}

void MqttGateway::SendFromMemory()
{
    MqttMessage m;
    // The bounded wait also brings the loop back to stopSending_ at least this often when nothing
    // is queued.
    if (!outbound_.Front(&m, kSendWaitMs))
        return;
    // Popped only once the client took it; otherwise the message is tried again on the next pass.
    // A client that is connected but slow leaves it in memory, and only a lost connection moves
    // the queue to disk.
    if (client_.Publish(m, kSendWaitMs)) {
        outbound_.PopFront();
        published_.fetch_add(1);
    } else if (disk_ && !client_.Connected()) {
        // The broker is away: from now on everything goes by the disk.
        SpillToDisk();
    }
}

void MqttGateway::SpillToDisk()
{
    MqttMessage m;
    while (outbound_.Front(&m, 0)) {
        // A message the disk refuses is popped all the same; Append has counted it as dropped, and
        // diskDropped_ below picks that up.
        disk_->Append(m);
        outbound_.PopFront();
    }
    onDisk_ = disk_->Count();
    diskDropped_ = disk_->Dropped();
}

void MqttGateway::SendThroughDisk()
{
    // New messages join the end of the disk queue before its oldest is read, which keeps the
    // order.
    SpillToDisk();
    MqttMessage m;
    if (!disk_->Front(&m)) {
        // Without this pause SendAll would spin, as the disk queue is not empty but gives no
        // message, for instance when its file cannot be opened.
        std::this_thread::sleep_for(std::chrono::milliseconds(kSendWaitMs));
        return;
    }
    if (client_.Publish(m, kSendWaitMs)) {
        disk_->PopFront();
        published_.fetch_add(1);
        onDisk_ = disk_->Count();
    }
}

void MqttGateway::ReportLink(const LiveSnapshot &s, bool all)
{
    if (!all && linkTold_ && s.link == link_ && s.nowUs - linkToldUs_ < settings_.heartbeatUs)
        return;
    qint64 lastGood = -1;
    // The newest read of all variables: -1, 500 and 300 give 500. When none was ever read it stays
    // -1, and EpochOf passes that on.
    for (qint64 readUs : s.readUs)
        lastGood = qMax(lastGood, readUs);
    outbound_.Push(encoding_->Link({s.link, EpochOf(lastGood, toEpochUs_), settings_.baud}));
    linkTold_ = true;
    link_ = s.link;
    linkToldUs_ = s.nowUs;
}

void MqttGateway::ReportValues(const LiveSnapshot &s, bool all)
{
    // Stops at the shorter of the two lists. states and readUs are indexed alike and must be at
    // least as long as values.
    for (int i = 0; i < variables_.size() && i < s.values.size(); ++i) {
        const VarState state = s.states[i];
        // A value not fit to show counts as no elements, so its going or coming back is itself a
        // change to the filter.
        const QVector<qint64> values = ShowsValues(state, s.readUs[i])
                                           ? ElementValues(variables_[i], s.values[i])
                                           : QVector<qint64>();
        if (!all && !filter_.Due(i, values, state, s.nowUs))
            continue;
        outbound_.Push(encoding_->Value(
            {&variables_[i], s.values[i], state, EpochOf(s.readUs[i], toEpochUs_)}));
        // Also after a forced report, so that deadband and heartbeat start again from what was
        // just queued. Queued is enough: a message dropped later is not made up for until the next
        // change, heartbeat or connect.
        filter_.Published(i, values, state, s.nowUs);
    }
}

bool MqttGateway::AwaitBroker(int waitMs, const volatile std::sig_atomic_t *stop) const
{
    constexpr int kNapMs = 50;
    // Time is counted in naps, not by a clock: a waitMs of 120 checks at 0, 50, 100 and 150 and
    // then gives up. With 0 it only asks once. `stop` may be null.
    for (int waited = 0; !client_.Connected(); waited += kNapMs) {
        if (waited >= waitMs || (stop && *stop))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kNapMs));
    }
    return true;
}

void MqttGateway::Snapshot(const LiveSnapshot &s)
{
    if (sparkplug_) {
        // Its births on each connect carry everything.
        for (MqttMessage &m : sparkplug_->Report(s, toEpochUs_))
            outbound_.Push(std::move(m));
        // After the values are pushed, here and below, so that a result queued by this call
        // follows the snapshot it was read from.
        writes_.ReadBack(s);
        return;
    }
    // A broker restarted without persistence has forgotten the retained
    // values: each connect has them all again, after what waited.
    const int connects = client_.Connects();
    const bool all = connects != connectsSeen_;
    connectsSeen_ = connects;
    ReportLink(s, all);
    ReportValues(s, all);
    writes_.ReadBack(s);
}

void MqttGateway::BetweenSteps()
{
    writes_.Serve();
}

MqttFigures MqttGateway::Figures() const
{
    MqttFigures f;
    f.connected = client_.Connected();
    f.waitingInMemory = outbound_.Size();
    f.waitingOnDisk = onDisk_.load();
    f.published = published_.load();
    // diskDropped_ rather than disk_, which is the sender's. Each figure is read on its own, so
    // together they may be a moment apart.
    f.dropped = outbound_.Dropped() + diskDropped_.load();
    return f;
}

QString MqttGateway::Summary() const
{
    const CommandCounts c = writes_.Counts();
    QString sparkplug;
    if (sparkplug_) {
        const SparkplugCounts k = sparkplug_->Counts();
        sparkplug = QStringLiteral("; Sparkplug: %1 NCMD (%2 rebirths), %3 DCMD, %4 not acted on")
                        .arg(k.nodeCommands)
                        .arg(k.rebirths)
                        .arg(k.deviceCommands)
                        .arg(k.refused);
    }
    const QString mqtt =
        QStringLiteral("MQTT: %1 published, %2 dropped while the broker was away; commands: "
                       "%3 received, %4 written, %5 repeated, %6 refused (%7 malformed, %8 too "
                       "large, %9 past the queue)")
            .arg(published_.load())
            .arg(outbound_.Dropped() + (disk_ ? disk_->Dropped() : 0))
            .arg(c.received)
            .arg(c.written)
            .arg(c.repeated)
            .arg(c.refused)
            .arg(c.malformed)
            .arg(c.tooLarge)
            .arg(c.overflow);
    return mqtt + sparkplug;
}

// *usage is set ahead of each step that checks options and cleared before those that touch the
// machine, so whichever return is taken leaves it right.
std::unique_ptr<MqttGateway> StartMqttGateway(const HostOptions &o,
                                              const QVector<Variable> &variables,
                                              const DriverApi &api, Clock &clock, qint64 toEpochUs,
                                              FILE *err, QString *error, bool *usage)
{
    *usage = true;
    MqttSettings settings;
    if (!MqttSettingsOf(o, variables, &settings, error))
        return nullptr;
    *usage = false;
    std::unique_ptr<DiskQueue> disk;
    if (!o.mqttQueue.isEmpty()) {
        disk = std::make_unique<DiskQueue>();
        // Widened before multiplying: 4096 MB is 4294967296 bytes, more than an int holds.
        if (!disk->Open(o.mqttQueue, qint64(o.mqttQueueMb) * 1024 * 1024, error))
            return nullptr;
        // Told here because the queue is moved into the gateway below and `disk` is null from then
        // on.
        if (!disk->Empty())
            std::fprintf(err, "fxhost: %lld messages wait in %s from before\n",
                         static_cast<long long>(disk->Count()), qPrintable(o.mqttQueue));
    }
    sparkplug::Ids ids;
    if (!o.sparkplug.isEmpty() && !sparkplug::ParseIds(o.sparkplug, &ids, error)) {
        *usage = true;
        return nullptr;
    }
    std::unique_ptr<GatewayEncoding> encoding;
    if (o.sparkplug.isEmpty())
        encoding = std::make_unique<JsonEncoding>(settings.prefix, settings.id);
    else
        encoding = std::make_unique<SparkplugEncoding>(ids, variables);
    // `disk` is null when no queue directory was given, and the gateway then works from memory
    // alone. A failure from here on leaves *usage false.
    std::unique_ptr<MqttGateway> gateway = MqttGateway::Start(
        settings, std::move(encoding), std::move(disk), variables, api, o.language, clock,
        toEpochUs, err, error);
    if (!gateway)
        return nullptr;
    if (o.sparkplug.isEmpty())
        std::fprintf(err, "fxhost: MQTT to %s:%d as %s/%s/\n", qPrintable(settings.broker.host),
                     settings.broker.port, qPrintable(settings.prefix), qPrintable(settings.id));
    else
        std::fprintf(err, "fxhost: MQTT to %s:%d as Sparkplug B edge node %s/%s, device %s\n",
                     qPrintable(settings.broker.host), settings.broker.port, qPrintable(ids.group),
                     qPrintable(ids.edge), qPrintable(ids.device));
    std::fflush(err);
    return gateway;
}

}  // namespace fxhost

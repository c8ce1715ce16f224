#include "publish/mqtt_publisher.h"

#include <mosquitto.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "publish/broker_connection.h"
#include "publish/publish_texts.h"
#include "publish/publisher_state.h"
#include "publish/stats_payload.h"
#include "sys/file_read.h"

namespace zuz::publish {
namespace {

constexpr int kQos = 1;

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The CA file's failure to be read, as the start's.
PublisherStartFailure CaFileStartFailure(FileReadFailure failure) {
    for (const auto& [read, start] : kCaFileFailures)
        if (read == failure) return start;
    return PublisherStartFailure::CaFileCannotOpen;
}

std::string DefaultClientId() {
    char name[128] = {};
    gethostname(name, sizeof name - 1);
    return "zuzavadi-" + std::string(name) + "-" + std::to_string(getpid());
}

// The status and every channel's description (and discovery config), as said after each
// connection. With the state's mutex held.
std::vector<PublisherMessage> Announcements(const PublisherState& s) {
    std::vector<PublisherMessage> out;
    out.push_back({StatusTopic(s.config.topicPrefix), "online", true});
    for (const PublisherState::Bus& bus : s.buses) {
        const std::string& prefix = bus.prefix;
        const std::string node = DiscoveryNodeId(prefix);
        for (const auto& [channel, d] : bus.descriptions) {
            out.push_back(
                {ChannelTopic(prefix, channel, "description"), DescriptionPayload(d), true});
            if (s.config.discovery)
                out.push_back({DiscoveryTopic(node, channel),
                               DiscoveryPayload(prefix, node, bus.port, d), true});
        }
        for (const auto& [channel, a] : bus.alarms)
            out.push_back({ChannelTopic(prefix, channel, "alarm"), a.payload, true});
    }
    return out;
}

// The sender thread: hands queued messages to the library while connected, at most kWindow
// unacknowledged at a time.
void RunSender(std::shared_ptr<PublisherState> state) {
    PublisherState& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] {
            return s.senderStop ||
                   (s.connected &&
                    (s.announce || (!s.queue.empty() && s.inflight < MqttPublisher::kWindow)));
        });
        if (s.senderStop) return;
        std::vector<PublisherMessage> batch;
        const bool announcing = s.announce;
        if (announcing) {
            s.announce = false;
            batch = Announcements(s);
        } else {
            while (!s.queue.empty() && s.inflight + batch.size() < MqttPublisher::kWindow &&
                   batch.size() < 64) {
                batch.push_back(std::move(s.queue.front()));
                s.queue.pop_front();
            }
        }
        s.inflight += batch.size();
        lock.unlock();
        std::size_t sent = 0;
        for (; sent < batch.size(); ++sent) {
            const PublisherMessage& m = batch[sent];
            const int rc =
                mosquitto_publish(s.client, nullptr, m.topic.c_str(), int(m.payload.size()),
                                  m.payload.data(), kQos, m.retain);
            if (rc != MOSQ_ERR_SUCCESS) break;
        }
        lock.lock();
        if (sent < batch.size()) {
            // Not taken (the connection went meanwhile): back to the front, in order; an
            // announcement is made again at the next connection anyway.
            s.inflight -= batch.size() - sent;
            if (!announcing)
                for (std::size_t i = batch.size(); i-- > sent;)
                    s.queue.push_front(std::move(batch[i]));
            s.connected = false;
        }
    }
}

}  // namespace

PublisherState::PublisherState(PublisherConfig c) : config(std::move(c)) {
    buses.push_back({config.topicPrefix, {}, {}, {}});
    notifyFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

PublisherState::~PublisherState() {
    if (client) mosquitto_destroy(client);
    if (notifyFd >= 0) close(notifyFd);
}

void PublisherState::Say(const std::string& text) {
    texts.push_back(text);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(notifyFd, &one, sizeof one);
}

void PublisherState::SayOnce(const std::string& text) {
    if (text == lastSaid) return;
    lastSaid = text;
    Say(text);
}

MqttPublisher::MqttPublisher(PublisherConfig config)
    : s_(std::make_shared<PublisherState>(std::move(config))) {}

MqttPublisher::~MqttPublisher() {
    Stop();
}

PublisherStartResult MqttPublisher::Start() {
    using enum PublisherStartFailure;
    InitLibraryOnce();
    PublisherState& s = *s_;
    const PublisherConfig& config = s.config;
    if (config.broker.tls && !config.caFile.empty()) {
        // Looked at as the settings file is before the library reads it: a FIFO or a device
        // named by mistake would hold the start or feed it without end.
        std::string bytes;
        if (const FileReadResult read = ReadWholeFile(config.caFile, kCaFileMaxBytes, bytes);
            !read.ok())
            return {CaFileStartFailure(read.code), read.sysError};
    }
    const std::string id = config.clientId.empty() ? DefaultClientId() : config.clientId;
    s.client = mosquitto_new(id.c_str(), true, &s);
    if (s.client == nullptr) return {NoClient, errno};
    // Our own threads call the library: it must lock for them.
    mosquitto_threaded_set(s.client, true);
    SetConnectionCallbacks(s.client);
    // The library queues whatever the window lets through; its own limit must not be lower.
    mosquitto_max_inflight_messages_set(s.client, kWindow + 64);
    const std::string status = StatusTopic(config.topicPrefix);
    int rc = mosquitto_will_set(s.client, status.c_str(), 7, "offline", kQos, true);
    if (rc != MOSQ_ERR_SUCCESS) return {LibraryRefused, rc};
    if (!config.user.empty()) {
        rc = mosquitto_username_pw_set(s.client, config.user.c_str(), config.password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) return {LibraryRefused, rc};
    }
    if (config.broker.tls) {
        rc = mosquitto_tls_set(s.client, config.caFile.empty() ? nullptr : config.caFile.c_str(),
                               config.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                               nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return {TlsRefused, rc};
    }
    // The first attempt too is the network thread's: a name lookup never holds the caller.
    network_ = std::thread(RunBrokerConnection, s_);
    sender_ = std::thread(RunSender, s_);
    started_ = true;
    return {};
}

void MqttPublisher::Stop(int waitMs) {
    PublisherState& s = *s_;
    const auto wait = std::chrono::milliseconds(waitMs);
    {
        std::unique_lock lock(s.mutex);
        if (!started_ || s.senderStop) {
            s.senderStop = s.networkStop = true;
            return;
        }
        // What is queued may go out for a moment yet.
        s.wake.wait_for(lock, wait,
                        [&] { return !s.connected || (s.queue.empty() && s.inflight == 0); });
        s.senderStop = true;
    }
    s.wake.notify_all();
    sender_.join();
    std::unique_lock lock(s.mutex);
    if (s.connected) {
        // A deliberate end says "offline" itself: the broker sends the will only when the
        // connection breaks.
        const std::string status = StatusTopic(s.config.topicPrefix);
        int mid = -1;
        lock.unlock();
        const int rc = mosquitto_publish(s.client, &mid, status.c_str(), 7, "offline", kQos, true);
        lock.lock();
        if (rc == MOSQ_ERR_SUCCESS) {
            s.offlineMid = mid;
            s.wake.wait_for(lock, wait, [&] { return s.offlineMid != mid || !s.connected; });
        }
    }
    s.networkStop = true;
    s.wake.notify_all();
    lock.unlock();
    // Wakes the network loop from its wait on the socket; nothing to do when not connected.
    mosquitto_disconnect(s.client);
    lock.lock();
    if (s.wake.wait_for(lock, kNetworkStopMs, [&] { return s.networkDone; })) {
        lock.unlock();
        network_.join();
    } else {
        // Still in a name lookup: it ends on its own, with its share of the state.
        network_.detach();
    }
}

namespace {

// What a bus publishes, on the state of its publisher; `bus` is its index in s.buses.
void Describe(PublisherState& s, std::size_t bus, const ChannelDescription& description) {
    std::lock_guard lock(s.mutex);
    PublisherState::Bus& b = s.buses[bus];
    const auto known = b.descriptions.find(description.channel);
    if (known != b.descriptions.end() && known->second == description) return;
    b.descriptions[description.channel] = description;
    // Ahead of the readings: a consumer learns what a channel is before its values.
    s.queue.push_back({ChannelTopic(b.prefix, description.channel, "description"),
                       DescriptionPayload(description), true});
    if (s.config.discovery) {
        const std::string node = DiscoveryNodeId(b.prefix);
        s.queue.push_back({DiscoveryTopic(node, description.channel),
                           DiscoveryPayload(b.prefix, node, b.port, description), true});
    }
    s.wake.notify_all();
}

void NameBus(PublisherState& s, std::size_t bus, const std::string& port) {
    std::lock_guard lock(s.mutex);
    PublisherState::Bus& b = s.buses[bus];
    if (b.port == port) return;
    b.port = port;
    if (!s.config.discovery) return;
    const std::string node = DiscoveryNodeId(b.prefix);
    for (const auto& [channel, d] : b.descriptions)
        s.queue.push_back(
            {DiscoveryTopic(node, channel), DiscoveryPayload(b.prefix, node, b.port, d), true});
    s.wake.notify_all();
}

// What a consumer acts on: in alarm or not, waiting for an acknowledgement or not. The cause
// and numbers are the event's, which a state noted at a reading does not repeat.
bool SameState(const ChannelAlarm& a, const ChannelAlarm& b) {
    return a.active == b.active && a.acknowledged == b.acknowledged;
}

// With the state's mutex held: the channel's alarm state kept and queued (retained), and the
// event's message after it.
void QueueAlarm(PublisherState& s, std::size_t bus, const ChannelAlarm& alarm,
                const std::string& event, std::chrono::system_clock::time_point when) {
    std::string payload = AlarmPayload(alarm, event, when);
    PublisherState::Bus& b = s.buses[bus];
    s.queue.push_back({ChannelTopic(b.prefix, alarm.channel, "alarm"), payload, true});
    if (!event.empty())
        s.queue.push_back({ChannelTopic(b.prefix, alarm.channel, "alarm/event"), payload});
    b.alarms[alarm.channel] = {alarm, std::move(payload)};
    s.wake.notify_all();
}

void NoteAlarmState(PublisherState& s, std::size_t bus, const ChannelAlarm& alarm,
                    std::chrono::system_clock::time_point when) {
    std::lock_guard lock(s.mutex);
    const auto& alarms = s.buses[bus].alarms;
    const auto known = alarms.find(alarm.channel);
    if (known != alarms.end() && SameState(known->second.alarm, alarm)) return;
    QueueAlarm(s, bus, alarm, "", when);
}

void PublishReading(PublisherState& s, std::size_t bus, unsigned channel, std::string payload) {
    std::lock_guard lock(s.mutex);
    if (s.queue.size() >= s.config.bufferLimit) {
        // The oldest reading goes: the newest say most about the plant now.
        s.queue.pop_front();
        ++s.dropped;
        if (s.dropped == 1 || s.dropped - s.droppedSaid >= 1000) {
            s.droppedSaid = s.dropped;
            s.Say(DroppedText(s.dropped));
        }
    }
    s.queue.push_back({ChannelTopic(s.buses[bus].prefix, channel, "reading"), std::move(payload)});
    s.wake.notify_all();
}

// The bus's traffic figures, retained; one waiting in the queue is replaced, not followed.
void PublishStatistics(PublisherState& s, std::size_t bus, const BusTrafficSnapshot& figures,
                       std::chrono::system_clock::time_point when) {
    std::string payload = StatsPayload(figures, when);
    std::lock_guard lock(s.mutex);
    const std::string topic = StatsTopic(s.buses[bus].prefix);
    for (PublisherMessage& m : s.queue) {
        if (m.topic == topic) {
            m.payload = std::move(payload);
            return;
        }
    }
    s.queue.push_back({topic, std::move(payload), true});
    s.wake.notify_all();
}

void OnChannelEvent(PublisherState& s, std::size_t bus, const ChannelEvent& event) {
    const unsigned topic = event.channel + 1;
    const ChannelReading& c = event.reading;
    switch (event.kind) {
        case ChannelEventKind::Identity:
        case ChannelEventKind::Value:
        case ChannelEventKind::Overload:
            Describe(s, bus, DescribeChannel(topic, event.address, c));
            if (IsReading(event.kind))
                PublishReading(
                    s, bus, topic,
                    ReadingPayload(topic, c.ValueText(), c.UnitText(), event.time, StateOf(c)));
            return;
        case ChannelEventKind::Gap:
            if (c.Stale()) return;  // said when it went stale
            [[fallthrough]];
        case ChannelEventKind::Stale:
            PublishReading(s, bus, topic,
                           ReadingPayload(topic, c.ValueText(), c.UnitText(), event.time,
                                          ReadingState::Stale));
            return;
    }
}

// Another bus on a publisher's connection. Holds the state as the threads do.
class BusView final : public IBusPublisher {
public:
    BusView(std::shared_ptr<PublisherState> state, std::size_t bus)
        : s_(std::move(state)), bus_(bus) {}
    void OnChannelEvent(const ChannelEvent& event) override {
        publish::OnChannelEvent(*s_, bus_, event);
    }
    void NameBus(const std::string& port) override { publish::NameBus(*s_, bus_, port); }
    void PublishAlarmEvent(const ChannelAlarm& alarm, const std::string& event,
                           std::chrono::system_clock::time_point when) override {
        std::lock_guard lock(s_->mutex);
        QueueAlarm(*s_, bus_, alarm, event, when);
    }
    void NoteAlarmState(const ChannelAlarm& alarm,
                        std::chrono::system_clock::time_point when) override {
        publish::NoteAlarmState(*s_, bus_, alarm, when);
    }
    void PublishStatistics(const BusTrafficSnapshot& figures,
                           std::chrono::system_clock::time_point when) override {
        publish::PublishStatistics(*s_, bus_, figures, when);
    }

private:
    std::shared_ptr<PublisherState> s_;
    std::size_t bus_;
};

}  // namespace

void MqttPublisher::Describe(const ChannelDescription& description) {
    publish::Describe(*s_, 0, description);
}

void MqttPublisher::NameBus(const std::string& port) {
    publish::NameBus(*s_, 0, port);
}

void MqttPublisher::PublishAlarmEvent(const ChannelAlarm& alarm, const std::string& event,
                                      std::chrono::system_clock::time_point when) {
    std::lock_guard lock(s_->mutex);
    QueueAlarm(*s_, 0, alarm, event, when);
}

void MqttPublisher::NoteAlarmState(const ChannelAlarm& alarm,
                                   std::chrono::system_clock::time_point when) {
    publish::NoteAlarmState(*s_, 0, alarm, when);
}

void MqttPublisher::PublishStatistics(const BusTrafficSnapshot& figures,
                                      std::chrono::system_clock::time_point when) {
    publish::PublishStatistics(*s_, 0, figures, when);
}

void MqttPublisher::PublishReading(unsigned channel, std::string payload) {
    publish::PublishReading(*s_, 0, channel, std::move(payload));
}

void MqttPublisher::OnChannelEvent(const ChannelEvent& event) {
    publish::OnChannelEvent(*s_, 0, event);
}

std::unique_ptr<IBusPublisher> MqttPublisher::AddBus(const std::string& topicPrefix) {
    std::lock_guard lock(s_->mutex);
    s_->buses.push_back({topicPrefix, {}, {}, {}});
    return std::make_unique<BusView>(s_, s_->buses.size() - 1);
}

std::vector<std::string> MqttPublisher::TakeStatusTexts() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(s_->notifyFd, &count, sizeof count);
    std::lock_guard lock(s_->mutex);
    return std::exchange(s_->texts, {});
}

void MqttPublisher::Tell(const std::string& text) {
    std::lock_guard lock(s_->mutex);
    s_->Say(text);
}

int MqttPublisher::NotifyFd() const {
    return s_->notifyFd;
}

std::uint64_t MqttPublisher::Dropped() const {
    std::lock_guard lock(s_->mutex);
    return s_->dropped;
}

std::uint64_t MqttPublisher::Acknowledged() const {
    std::lock_guard lock(s_->mutex);
    return s_->acknowledged;
}

std::size_t MqttPublisher::Queued() const {
    std::lock_guard lock(s_->mutex);
    return s_->queue.size();
}

bool MqttPublisher::Connected() const {
    std::lock_guard lock(s_->mutex);
    return s_->connected;
}

std::uint64_t MqttPublisher::Attempts() const {
    std::lock_guard lock(s_->mutex);
    return s_->attempts;
}

std::uint64_t MqttPublisher::NetworkTurns() const {
    std::lock_guard lock(s_->mutex);
    return s_->networkTurns;
}

}  // namespace zuz::publish

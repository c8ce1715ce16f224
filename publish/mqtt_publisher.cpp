#include "publish/mqtt_publisher.h"

#include <mosquitto.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>

#include "publish/publish_texts.h"

namespace zuz::publish {
namespace {

constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 30;

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string DefaultClientId() {
    char name[128] = {};
    gethostname(name, sizeof name - 1);
    return "zuzavadi-" + std::string(name) + "-" + std::to_string(getpid());
}

}  // namespace

MqttPublisher::MqttPublisher(PublisherConfig config) : config_(std::move(config)) {
    notifyFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MqttPublisher::~MqttPublisher() {
    Stop();
    if (client_) mosquitto_destroy(client_);
    if (notifyFd_ >= 0) close(notifyFd_);
}

bool MqttPublisher::Start(std::string* problem) {
    InitLibraryOnce();
    const std::string id = config_.clientId.empty() ? DefaultClientId() : config_.clientId;
    client_ = mosquitto_new(id.c_str(), true, this);
    auto fail = [&](const std::string& why) {
        if (problem) *problem = why;
        return false;
    };
    if (client_ == nullptr) return fail(std::strerror(errno));
    mosquitto_connect_callback_set(client_, &MqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(client_, &MqttPublisher::OnDisconnect);
    mosquitto_publish_callback_set(client_, &MqttPublisher::OnPublish);
    mosquitto_log_callback_set(client_, &MqttPublisher::OnLog);
    // Retried after 1, 2, 4 ... seconds, at most 30 apart.
    mosquitto_reconnect_delay_set(client_, 1, 30, true);
    // The library queues whatever the window lets through; its own limit must not be lower.
    mosquitto_max_inflight_messages_set(client_, kWindow + 64);
    const std::string status = StatusTopic(config_.topicPrefix);
    int rc = mosquitto_will_set(client_, status.c_str(), 7, "offline", kQos, true);
    if (rc != MOSQ_ERR_SUCCESS) return fail(mosquitto_strerror(rc));
    if (!config_.user.empty()) {
        rc = mosquitto_username_pw_set(client_, config_.user.c_str(), config_.password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) return fail(mosquitto_strerror(rc));
    }
    if (config_.broker.tls) {
        rc = mosquitto_tls_set(client_, config_.caFile.empty() ? nullptr : config_.caFile.c_str(),
                               config_.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr,
                               nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail((config_.caFile.empty() ? std::string("CA") : config_.caFile) + ": " +
                        mosquitto_strerror(rc));
    }
    // A broker that is not there yet is tried again by the library's thread.
    rc = mosquitto_connect_async(client_, config_.broker.host.c_str(), config_.broker.port,
                                 kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        std::lock_guard lock(mutex_);
        SayOnce(CannotConnectText(rc == MOSQ_ERR_ERRNO ? std::strerror(errno)
                                                       : mosquitto_strerror(rc)));
    }
    rc = mosquitto_loop_start(client_);
    if (rc != MOSQ_ERR_SUCCESS) return fail(mosquitto_strerror(rc));
    loopStarted_ = true;
    sender_ = std::thread([this] { SenderLoop(); });
    return true;
}

void MqttPublisher::Stop(int waitMs) {
    {
        std::unique_lock lock(mutex_);
        if (stopping_ || !loopStarted_) {
            stopping_ = true;
            return;
        }
        // What is queued may go out for a moment yet.
        wake_.wait_for(lock, std::chrono::milliseconds(waitMs),
                       [&] { return !connected_ || (queue_.empty() && inflight_ == 0); });
        stopping_ = true;
    }
    wake_.notify_all();
    if (sender_.joinable()) sender_.join();
    bool connected;
    {
        std::lock_guard lock(mutex_);
        connected = connected_;
    }
    if (connected) {
        // A deliberate end says "offline" itself: the broker sends the will only when the
        // connection breaks.
        const std::string status = StatusTopic(config_.topicPrefix);
        int mid = 0;
        mosquitto_publish(client_, &mid, status.c_str(), 7, "offline", kQos, true);
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return inflight_ == 0; });
    }
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    loopStarted_ = false;
}

void MqttPublisher::Describe(const ChannelDescription& description) {
    std::lock_guard lock(mutex_);
    const auto known = descriptions_.find(description.channel);
    if (known != descriptions_.end() && known->second == description) return;
    descriptions_[description.channel] = description;
    Message m{ChannelTopic(config_.topicPrefix, description.channel, "description"),
              DescriptionPayload(description), true};
    // Ahead of the readings: a consumer learns what a channel is before its values.
    queue_.push_back(std::move(m));
    if (config_.discovery) {
        const std::string node = DiscoveryNodeId(config_.topicPrefix);
        queue_.push_back({DiscoveryTopic(node, description.channel),
                          DiscoveryPayload(config_.topicPrefix, node, description), true});
    }
    wake_.notify_all();
}

void MqttPublisher::PublishReading(unsigned channel, std::string payload) {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= config_.bufferLimit) {
        // The oldest reading goes: the newest say most about the plant now.
        queue_.pop_front();
        ++dropped_;
        if (dropped_ == 1 || dropped_ - droppedSaid_ >= 1000) {
            droppedSaid_ = dropped_;
            Say(DroppedText(dropped_));
        }
    }
    queue_.push_back({ChannelTopic(config_.topicPrefix, channel, "reading"), std::move(payload)});
    wake_.notify_all();
}

void MqttPublisher::OnChannelUpdated(unsigned channel, unsigned address, const ChannelReading& c,
                                     bool isReading, std::chrono::system_clock::time_point when) {
    Describe(DescribeChannel(channel + 1, address, c));
    if (isReading)
        PublishReading(channel + 1,
                       ReadingPayload(channel + 1, c.ValueText(), c.UnitText(), when, StateOf(c)));
}

void MqttPublisher::OnChannelStale(unsigned channel, const ChannelReading& c,
                                   std::chrono::system_clock::time_point when) {
    PublishReading(channel + 1, ReadingPayload(channel + 1, c.ValueText(), c.UnitText(), when,
                                               ReadingState::Stale));
}

std::vector<std::string> MqttPublisher::TakeStatusTexts() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(notifyFd_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    return std::exchange(texts_, {});
}

std::uint64_t MqttPublisher::Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::uint64_t MqttPublisher::Acknowledged() const {
    std::lock_guard lock(mutex_);
    return acknowledged_;
}

std::size_t MqttPublisher::Queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool MqttPublisher::Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

void MqttPublisher::Say(const std::string& text) {
    texts_.push_back(text);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(notifyFd_, &one, sizeof one);
}

void MqttPublisher::SayOnce(const std::string& text) {
    if (text == lastSaid_) return;
    lastSaid_ = text;
    Say(text);
}

std::vector<MqttPublisher::Message> MqttPublisher::Announcements() const {
    std::vector<Message> out;
    out.push_back({StatusTopic(config_.topicPrefix), "online", true});
    const std::string node = DiscoveryNodeId(config_.topicPrefix);
    for (const auto& [channel, d] : descriptions_) {
        out.push_back({ChannelTopic(config_.topicPrefix, channel, "description"),
                       DescriptionPayload(d), true});
        if (config_.discovery)
            out.push_back({DiscoveryTopic(node, channel),
                           DiscoveryPayload(config_.topicPrefix, node, d), true});
    }
    return out;
}

void MqttPublisher::SenderLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] {
            return stopping_ ||
                   (connected_ && (announce_ || (!queue_.empty() && inflight_ < kWindow)));
        });
        if (stopping_) return;
        std::vector<Message> batch;
        const bool announcing = announce_;
        if (announcing) {
            announce_ = false;
            batch = Announcements();
        } else {
            while (!queue_.empty() && inflight_ + batch.size() < kWindow && batch.size() < 64) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        inflight_ += batch.size();
        lock.unlock();
        std::size_t sent = 0;
        for (; sent < batch.size(); ++sent) {
            const Message& m = batch[sent];
            const int rc =
                mosquitto_publish(client_, nullptr, m.topic.c_str(), int(m.payload.size()),
                                  m.payload.data(), kQos, m.retain);
            if (rc != MOSQ_ERR_SUCCESS) break;
        }
        lock.lock();
        if (sent < batch.size()) {
            // Not taken (the connection went meanwhile): back to the front, in order; an
            // announcement is made again at the next connection anyway.
            inflight_ -= batch.size() - sent;
            if (!announcing)
                for (std::size_t i = batch.size(); i-- > sent;)
                    queue_.push_front(std::move(batch[i]));
            connected_ = false;
        }
    }
}

void MqttPublisher::OnConnect(struct mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->mutex_);
    if (rc != 0) {
        p->SayOnce(RefusedText(rc));
        return;
    }
    p->connected_ = true;
    p->announce_ = true;
    p->lastSaid_.clear();
    p->Say(ConnectedText(p->config_.broker.host, p->config_.broker.port));
    if (p->dropped_ > p->droppedSaid_) {
        p->droppedSaid_ = p->dropped_;
        p->Say(DroppedText(p->dropped_));
    }
    p->wake_.notify_all();
}

void MqttPublisher::OnDisconnect(struct mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->mutex_);
    const bool was = p->connected_;
    p->connected_ = false;
    if (rc != 0 && was && !p->stopping_) p->SayOnce(ConnectionLostText());
    p->wake_.notify_all();
}

void MqttPublisher::OnPublish(struct mosquitto*, void* self, int) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->mutex_);
    if (p->inflight_ > 0) --p->inflight_;
    ++p->acknowledged_;
    p->wake_.notify_all();
}

void MqttPublisher::OnLog(struct mosquitto*, void* self, int level, const char* text) {
    if (!(level & MOSQ_LOG_ERR) || text == nullptr) return;
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->mutex_);
    if (!p->stopping_) p->SayOnce(CannotConnectText(text));
}

}  // namespace zuz::publish

// Publishes readings to an MQTT broker without ever making the caller wait for the network.
//
// The caller (the logger's loop, the window's thread) only appends to a bounded queue in memory.
// libmosquitto's own thread (mosquitto_loop_start) keeps the connection, reconnects with
// backoff and calls us back; our sender thread hands queued messages to the library while it
// is connected, at most kWindow unacknowledged at a time, so that a broker that is down or slow
// leaves the readings in our queue, in order. When the queue is full the oldest reading goes
// and is counted. What the caller should show on its status line is collected for it and
// announced on NotifyFd (readable), so that texts reach the status line on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "publish/broker_url.h"
#include "publish/payloads.h"

struct mosquitto;
struct mosquitto_message;

namespace zuz::publish {

struct PublisherConfig {
    BrokerAddress broker;
    std::string caFile;  // with broker.tls: the CA that signed the broker's certificate
    std::string user, password;
    std::string topicPrefix;
    bool discovery = false;           // Home Assistant discovery configs with each description
    std::size_t bufferLimit = 50000;  // readings kept while the broker is unreachable
    std::string clientId;             // empty: "zuzavadi-<hostname>-<pid>"
};

class MqttPublisher {
public:
    // Readings handed to the library and not yet acknowledged, at most.
    static constexpr std::size_t kWindow = 200;

    explicit MqttPublisher(PublisherConfig config);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Sets the client up and starts connecting in the background. False, and *problem says
    // why, when the client cannot be set up (a CA file that cannot be read, no memory); a
    // broker that is not there is no failure: it is tried again and again.
    bool Start(std::string* problem);
    // Says "offline" on the status topic, gives the queue up to `waitMs` to go out, then
    // disconnects. Also done by the destructor.
    void Stop(int waitMs = 1000);

    // A channel's description (retained), queued when it differs from the last one. The last
    // one of each channel is said again after every reconnect, so a broker that lost its
    // retained messages gets them back.
    void Describe(const ChannelDescription& description);
    // One reading, QoS 1, in order.
    void PublishReading(unsigned channel, std::string payload);

    // What the host calls when the core has applied a reply to a channel (0-based here, 1-based
    // in the topics): a reading is published, and the description whenever it has changed.
    void OnChannelUpdated(unsigned channel, unsigned address, const ChannelReading& c,
                          bool isReading, std::chrono::system_clock::time_point when);
    // The channel has just become stale (its instrument went silent, or the port was lost): a
    // reading with state "stale" and no value.
    void OnChannelStale(unsigned channel, const ChannelReading& c,
                        std::chrono::system_clock::time_point when);

    // Readable while status texts wait for TakeStatusTexts.
    int NotifyFd() const { return notifyFd_; }
    std::vector<std::string> TakeStatusTexts();

    std::uint64_t Dropped() const;
    std::uint64_t Acknowledged() const;
    std::size_t Queued() const;
    bool Connected() const;

private:
    struct Message {
        std::string topic;
        std::string payload;
        bool retain = false;
    };

    static void OnConnect(struct mosquitto*, void* self, int rc);
    static void OnDisconnect(struct mosquitto*, void* self, int rc);
    static void OnPublish(struct mosquitto*, void* self, int mid);
    static void OnLog(struct mosquitto*, void* self, int level, const char* text);

    void SenderLoop();
    void Say(const std::string& text);           // with mutex_ held
    void SayOnce(const std::string& text);       // not again until the connection is made
    std::vector<Message> Announcements() const;  // with mutex_ held

    PublisherConfig config_;
    struct mosquitto* client_ = nullptr;
    int notifyFd_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Message> queue_;
    std::map<unsigned, ChannelDescription> descriptions_;
    bool announce_ = false;  // the status and descriptions are due (just connected)
    bool connected_ = false;
    bool stopping_ = false;
    bool loopStarted_ = false;
    std::size_t inflight_ = 0;
    std::uint64_t dropped_ = 0, droppedSaid_ = 0, acknowledged_ = 0;
    std::vector<std::string> texts_;
    std::string lastSaid_;  // the last problem said, not repeated at each retry
    std::thread sender_;
};

}  // namespace zuz::publish

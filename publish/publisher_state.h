// What the publisher's threads share (inside publish/ only): the queue, the connection's state,
// the texts for the host, and the libmosquitto client itself. `config` and `client` are set
// before any thread starts and never change; every other field is guarded by `mutex`. The
// publisher and each of its threads hold the state by a shared pointer, so that a thread left to
// end on its own after Stop still has everything it touches.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "publish/mqtt_publisher.h"
#include "publish/payloads.h"

struct mosquitto;

namespace zuz::publish {

struct PublisherMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
};

struct PublisherState {
    explicit PublisherState(PublisherConfig c);
    // Destroys the client and closes the notify descriptor.
    ~PublisherState();
    PublisherState(const PublisherState&) = delete;
    PublisherState& operator=(const PublisherState&) = delete;

    // With `mutex` held: a text for the host, announced on notifyFd.
    void Say(const std::string& text);
    // Likewise, but not again while it is the last one said and no connection has been made
    // since (a broker that stays away is said once, not at each attempt).
    void SayOnce(const std::string& text);

    const PublisherConfig config;
    struct mosquitto* client = nullptr;
    int notifyFd = -1;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<PublisherMessage> queue;
    // Each channel's alarm state as last published, and its payload, said again after each
    // connection like the descriptions.
    struct PublishedAlarm {
        ChannelAlarm alarm;
        std::string payload;
    };
    // What a bus publishes under its prefix: bus 0 is the publisher's own (config.topicPrefix),
    // the others are MqttPublisher::AddBus's.
    struct Bus {
        std::string prefix;
        std::map<unsigned, ChannelDescription> descriptions;
        std::map<unsigned, PublishedAlarm> alarms;
        std::string port;  // the bus's port, which the discovery device is named by
    };
    std::vector<Bus> buses;
    bool announce = false;  // the status and descriptions are due (just connected)
    bool connected = false;
    bool senderStop = false;
    bool networkStop = false;
    bool networkDone = false;  // the network thread has ended
    std::size_t inflight = 0;
    std::uint64_t dropped = 0, droppedSaid = 0, acknowledged = 0;
    std::uint64_t answers = 0;      // the broker's answers to our connects (CONNACK)
    std::uint64_t connections = 0;  // of them, the accepted ones
    std::uint64_t attempts = 0, networkTurns = 0;
    int offlineMid = -1;       // Stop's "offline", until the broker has taken it
    std::string libraryError;  // the last error libmosquitto logged in the current attempt
    std::vector<std::string> texts;
    std::string lastSaid;
};

}  // namespace zuz::publish

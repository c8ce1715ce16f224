// Publishes readings to an MQTT broker without ever making the caller wait for the network.
//
// The caller (the logger's loop, the window's thread) only appends to a bounded queue in memory.
// Two threads of ours do the rest. The network thread drives libmosquitto: it connects, and
// when a connection cannot be made or breaks it says why and tries again after 1, 2, 4 ...
// seconds, at most 30 apart, from the first attempt on, whatever the reason (a broker not up
// yet, a refused login, a certificate that does not verify: never trusted, but a broker's owner
// may mend it). The sender thread hands queued messages to the library while it is connected,
// at most kWindow unacknowledged at a time, so that a broker that is down or slow leaves the
// readings in our queue, in order. When the queue is full the oldest reading goes and is
// counted. What the caller should show on its status line is collected for it and announced on
// NotifyFd (readable), so that texts reach the status line on the caller's thread.
//
// Stop() returns within 2 × waitMs + kNetworkStopMs whatever state the connection is in. A
// network thread still held by then (a name lookup that hangs) is left to end on its own: what
// it touches is shared with it and kept alive until it has.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/bus_traffic.h"
#include "publish/broker_url.h"
#include "publish/payloads.h"
#include "reading/channel_sink.h"
#include "sys/file_read.h"
#include "sys/result.h"

namespace zuz::publish {

struct PublisherState;

// What one bus hands to the broker: its channels' readings and descriptions (as a sink of its
// core), the port that names its Home Assistant device, and its alarms. The publisher itself is
// that of the bus under its own topic prefix; a logger of several buses adds a view per bus
// (MqttPublisher::AddBus), each under its own prefix, all on the one connection.
class IBusPublisher : public IChannelSink {
public:
    // The bus's serial port, which names the Home Assistant device (DiscoveryDeviceName): the
    // discovery configs go out again when it changes.
    virtual void NameBus(const std::string& port) = 0;
    // An alarm event of a channel (`event` "raised", "cleared" or "acknowledged"; `alarm` the
    // channel's alarm after it): the state retained on PREFIX/CH/alarm, the same payload once
    // on PREFIX/CH/alarm/event (QoS 1, in order with the readings).
    virtual void PublishAlarmEvent(const ChannelAlarm& alarm, const std::string& event,
                                   std::chrono::system_clock::time_point when) = 0;
    // The channel's alarm state as it is now, given with its readings: published (retained,
    // event null) only when it differs (active, acknowledged) from the last one published, so
    // that the first reading of a run replaces a state an earlier run left on the broker, and a
    // watch that ended without an event (a disconnect, limits removed) is said too.
    virtual void NoteAlarmState(const ChannelAlarm& alarm,
                                std::chrono::system_clock::time_point when) = 0;
    // The bus's figures (stats_payload.h), retained on PREFIX/stats. One still waiting in the
    // queue is replaced: only the latest figures matter.
    virtual void PublishStatistics(const BusTrafficSnapshot& figures,
                                   std::chrono::system_clock::time_point when) = 0;
};

struct PublisherConfig {
    BrokerAddress broker;
    std::string caFile;  // with broker.tls: the CA that signed the broker's certificate
    std::string user, password;
    std::string topicPrefix;
    bool discovery = false;           // Home Assistant discovery configs with each description
    std::size_t bufferLimit = 50000;  // readings kept while the broker is unreachable
    std::string clientId;             // empty: "zuzavadi-<hostname>-<pid>"
    // The waits between attempts: the first, doubled at each failure up to the longest.
    std::chrono::milliseconds firstRetry{1000}, longestRetry{30000};
};

// Why MqttPublisher::Start did not start. The CA file's codes are ReadWholeFile's, with the
// system's error number where it said why; NoClient carries errno; the library's refusals carry
// libmosquitto's error number instead (a mosq_err_t, which mosquitto_strerror says). Words for
// them: PublisherStartFailureText (publish_texts.h).
enum class PublisherStartFailure {
    None,
    CaFileCannotOpen,
    CaFileNotARegularFile,
    CaFileTooLarge,
    CaFileCannotRead,
    NoClient,        // the client could not be made (no memory)
    LibraryRefused,  // the will or the account not taken
    TlsRefused,      // the TLS set-up (the CA file or the system's CA folder) not taken
};
using PublisherStartResult = Result<PublisherStartFailure>;

// ReadWholeFile's codes for the CA file and the start's, side by side.
inline constexpr std::pair<FileReadFailure, PublisherStartFailure> kCaFileFailures[] = {
    {FileReadFailure::CannotOpen, PublisherStartFailure::CaFileCannotOpen},
    {FileReadFailure::NotARegularFile, PublisherStartFailure::CaFileNotARegularFile},
    {FileReadFailure::TooLarge, PublisherStartFailure::CaFileTooLarge},
    {FileReadFailure::CannotRead, PublisherStartFailure::CaFileCannotRead},
};

class MqttPublisher final : public IBusPublisher {
public:
    // Readings handed to the library and not yet acknowledged, at most.
    static constexpr std::size_t kWindow = 200;
    // How long Stop waits for the network thread, after the queue's and "offline"'s waits.
    static constexpr std::chrono::milliseconds kNetworkStopMs{2000};
    // The longest CA file taken: a system's whole bundle fits.
    static constexpr std::size_t kCaFileMaxBytes = 4 << 20;

    explicit MqttPublisher(PublisherConfig config);
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Sets the client up and starts connecting in the background. Not ok when the client
    // cannot be set up (a CA file that cannot be read or is not a regular file of at most
    // kCaFileMaxBytes, no memory); a broker that is not there is no failure: it is tried again
    // and again.
    PublisherStartResult Start();
    // Gives the queue up to `waitMs` to go out, says "offline" on the status topic (waiting up
    // to `waitMs` for the broker to take it), then disconnects. Returns within 2 × waitMs +
    // kNetworkStopMs. Also done by the destructor.
    void Stop(int waitMs = 1000);

    // A channel's description (retained), queued when it differs from the last one. The last
    // one of each channel is said again after every reconnect, so a broker that lost its
    // retained messages gets them back.
    void Describe(const ChannelDescription& description);
    // One reading, QoS 1, in order.
    void PublishReading(unsigned channel, std::string payload);

    // A sink of the core (channels 0-based here, 1-based in the topics): a reading is
    // published, and the description whenever it has changed (an identity changes only the
    // description). A channel that has just become stale (its instrument went silent, or the
    // port was lost), or was fresh when the connection ended, gets a reading with state
    // "stale" and no value. Only queues: never waits for the network.
    void OnChannelEvent(const ChannelEvent& event) override;

    void NameBus(const std::string& port) override;

    void PublishAlarmEvent(const ChannelAlarm& alarm, const std::string& event,
                           std::chrono::system_clock::time_point when) override;
    void NoteAlarmState(const ChannelAlarm& alarm,
                        std::chrono::system_clock::time_point when) override;
    // Another bus on this connection, publishing under `topicPrefix` (its descriptions, discovery
    // configs and alarm states said again after each connection, as the publisher's own); the
    // status topic stays the publisher's. The view may outlive neither the run nor Stop.
    std::unique_ptr<IBusPublisher> AddBus(const std::string& topicPrefix);

    void PublishStatistics(const BusTrafficSnapshot& figures,
                           std::chrono::system_clock::time_point when) override;

    // A text for the host's status line that comes with the publisher's own (a warning about
    // its settings).
    void Tell(const std::string& text);

    // Readable while status texts wait for TakeStatusTexts.
    int NotifyFd() const;
    std::vector<std::string> TakeStatusTexts();

    std::uint64_t Dropped() const;
    std::uint64_t Acknowledged() const;
    std::size_t Queued() const;
    bool Connected() const;
    // Attempts to connect so far, and turns of the network thread's loop (each waits for the
    // network or for the next attempt, so that a failing broker costs no CPU).
    std::uint64_t Attempts() const;
    std::uint64_t NetworkTurns() const;

private:
    // Everything the threads touch, with the client: kept alive by each thread until it ends.
    std::shared_ptr<PublisherState> s_;
    std::thread sender_, network_;
    bool started_ = false;
};

}  // namespace zuz::publish

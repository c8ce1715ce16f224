// What the MQTT publisher needs from the core besides the channels' readings: the alarms (each
// event, and each channel's state as it is) and the bus's port, which names the Home Assistant
// device. A sink of the core, added before the publisher (so that a channel's first discovery
// config already names the port) and after the core's alarm board (so that the states it reads
// are those after the event). The host passes on its alarm events (OnAlarmEvent).
//
// Host's thread only.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "core/alarm_state.h"
#include "protocol/bus_cycle.h"
#include "publish/mqtt_publisher.h"
#include "reading/channel_sink.h"

namespace zuz {

class MonitorCore;

// A channel's alarm (1-based `channel`) as it is now: whether in alarm and whether waiting for
// an acknowledgement; a pending excursion is no alarm yet. No numbers: those are the events'.
publish::ChannelAlarm PublishedAlarmNow(unsigned channel, const AlarmState& state,
                                        const std::string& unit);
// The alarm that `event` leaves, with the event's cause, value and limit; `state` is the
// channel's state after the event (and after any other event of the same reading).
publish::ChannelAlarm PublishedAlarmAfter(unsigned channel, const AlarmState& state,
                                          const AlarmEvent& event, const std::string& unit);

class PublisherFeed final : public IChannelSink {
public:
    // `publisher` gives the publisher that runs now, or nullptr (the window's changes with its
    // settings).
    PublisherFeed(const MonitorCore& core, std::function<publish::IBusPublisher*()> publisher)
        : core_(core), publisher_(std::move(publisher)) {}

    void OnChannelEvent(const ChannelEvent& event) override;
    void OnBusEvent(const BusEvent& event) override;
    // An alarm event of channel `channel` (0-based), as the core passes it to its host.
    void OnAlarmEvent(unsigned channel, const AlarmEvent& event);

private:
    const MonitorCore& core_;
    std::function<publish::IBusPublisher*()> publisher_;
    // Each channel's unit at its last reading: a connection's end resets the panels first.
    std::array<std::string, kMaxChannels> units_;
};

}  // namespace zuz

// The topics and JSON payloads we publish (README "MQTT" lists them for consumers):
//   PREFIX/status               "online" / "offline" (retained; "offline" is the last will)
//   PREFIX/CH/description       what instrument is on channel CH (1-based; retained)
//   PREFIX/CH/reading           one message per reading (QoS 1)
//   homeassistant/sensor/ID/config   Home Assistant discovery, with --mqtt-discovery (retained)
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "reading/channel_reading.h"

namespace zuz::publish {

enum class ReadingState { Ok, Overload, Stale };
const char* ReadingStateName(ReadingState state);

// What a description message says of one channel.
struct ChannelDescription {
    unsigned channel = 1;  // 1-based, as in the topic
    unsigned address = 0;  // bus address of the instrument
    std::string serial;    // the serial number as the panel shows it
    std::string remark;
    std::string range;  // "20V"
    std::string type;   // "DC" / "AC"
    std::string unit;   // "V"

    bool operator==(const ChannelDescription&) const = default;
};
ChannelDescription DescribeChannel(unsigned channel, unsigned address, const ChannelReading& c);

// "2026-12-12T18:40:01.123+08:00": local time with milliseconds and the zone's offset.
std::string IsoTimeWithMs(std::chrono::system_clock::time_point when);

std::string DescriptionPayload(const ChannelDescription& d);
// {"channel":1,"value":12.3456,"text":"12.3456","unit":"V","time":"...","state":"ok"}; the
// value is the number the panel shows, null when the panel shows no number (overload). A stale
// reading says only that the channel has no fresh value since `when`: value null, text empty
// (the recording's empty field), whatever the panel still shows greyed.
std::string ReadingPayload(unsigned channel, const std::string& valueText, const std::string& unit,
                           std::chrono::system_clock::time_point when, ReadingState state);
// The state of a reading just applied to `c`.
ReadingState StateOf(const ChannelReading& c);

std::string ChannelTopic(const std::string& prefix, unsigned channel, const char* leaf);
std::string StatusTopic(const std::string& prefix);

// Home Assistant discovery: the topic and config of one channel's sensor. `node` names this
// logger (letters, digits, '_' only: see DiscoveryNodeId).
std::string DiscoveryTopic(const std::string& node, unsigned channel);
std::string DiscoveryPayload(const std::string& prefix, const std::string& node,
                             const ChannelDescription& d);
// The prefix made into an identifier Home Assistant accepts: other bytes become '_'.
std::string DiscoveryNodeId(const std::string& prefix);

}  // namespace zuz::publish

// The topics and JSON payloads we publish (README "MQTT" lists them for consumers):
//   PREFIX/status               "online" / "offline" (retained; "offline" is the last will)
//   PREFIX/CH/description       what instrument is on channel CH (1-based; retained)
//   PREFIX/CH/reading           one message per reading (QoS 1)
//   PREFIX/CH/alarm             the channel's alarm state (retained)
//   PREFIX/CH/alarm/event       one message per alarm event (QoS 1)
//   homeassistant/sensor/ID/config   Home Assistant discovery, with --mqtt-discovery (retained)
// Descriptions, readings and alarms carry the panel's unit text in "unit" and its SI spelling in
// "si_unit" (consumer_units.h): "unit" keeps the meaning it has always had.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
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
// {"channel":1,"value":12.3456,"text":"12.3456","unit":"V","si_unit":"V","time":"...",
// "state":"ok"}; the value is the number the panel shows, null when the panel shows no number
// (overload). A stale reading says only that the channel has no fresh value since `when`: value
// null, text empty (the recording's empty field), whatever the panel still shows greyed.
std::string ReadingPayload(unsigned channel, const std::string& valueText, const std::string& unit,
                           std::chrono::system_clock::time_point when, ReadingState state);
// The state of a reading just applied to `c`.
ReadingState StateOf(const ChannelReading& c);

// A channel's alarm as consumers are told it: whether it is in alarm and whether its last alarm
// still waits for an acknowledgement, with the cause, value and limit of the event that made it
// so (the words and numbers of the alarm log).
struct ChannelAlarm {
    unsigned channel = 1;      // 1-based, as in the topic
    bool active = false;       // raised and not cleared yet
    bool acknowledged = true;  // false while the last alarm waits for an acknowledgement
    std::string cause;         // "low", "high", "overload", "no-data"; "" for none
    double value = std::numeric_limits<double>::quiet_NaN();  // NaN: none (overload, no data)
    double limit = std::numeric_limits<double>::quiet_NaN();  // NaN: none
    std::string unit;  // the panel's unit text, that value and limit are in
};
// {"channel":3,"state":"active","acknowledged":false,"event":"raised","cause":"high",
// "value":851.2,"limit":850,"unit":"℃","si_unit":"°C","time":"..."}: state "active" or
// "normal"; event "raised", "cleared", "acknowledged", or null for a state said without an event
// (the first one of a run, or a watch that ended without one); cause "" for none; value and
// limit null for none.
std::string AlarmPayload(const ChannelAlarm& alarm, const std::string& event,
                         std::chrono::system_clock::time_point when);

std::string ChannelTopic(const std::string& prefix, unsigned channel, const char* leaf);
std::string StatusTopic(const std::string& prefix);

// Home Assistant discovery: the topic and config of one channel's sensor. `node` names this
// logger (letters, digits, '_' only: see DiscoveryNodeId). The sensor's unit is the SI spelling
// of the panel's and its device class the one of that unit, if Home Assistant has one
// (consumer_units.h).
std::string DiscoveryTopic(const std::string& node, unsigned channel);
std::string DiscoveryPayload(const std::string& prefix, const std::string& node,
                             const std::string& port, const ChannelDescription& d);
// The device that Home Assistant lists the channels under: the bus, named by the topic prefix
// and the serial port without /dev/ (and without serial/by-id/ or serial/by-path/):
// "zuzavadi/cab-1 (ttyUSB0)", or the prefix alone while the port is not known. The device's
// identifier is the node alone, so that a new port renames the device instead of making another.
std::string DiscoveryDeviceName(const std::string& prefix, const std::string& port);
// The prefix made into an identifier Home Assistant accepts: other bytes become '_'.
std::string DiscoveryNodeId(const std::string& prefix);

}  // namespace zuz::publish

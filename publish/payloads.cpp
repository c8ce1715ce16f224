/*
 * Builds the topic names and JSON payloads the publisher sends: readings, channel descriptions,
 * alarm states and events, and Home Assistant discovery configs. Each payload is put together by
 * string concatenation. Text fields go through JsonString. Numbers come from
 * JsonNumberFromValueText or std::to_chars, and times from IsoTimeWithMs. Units appear both as the
 * panel's text and as ConsumerUnitOf's SI spelling.
 */
#include "publish/payloads.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

#include "publish/consumer_units.h"
#include "publish/json_text.h"

namespace zuz::publish {

const char* ReadingStateName(ReadingState state) {
    switch (state) {
        case ReadingState::Ok:
            return "ok";
        case ReadingState::Overload:
            return "overload";
        case ReadingState::Stale:
            return "stale";
    }
    // Only reached by a value outside the three enumerators, which is then named "ok".
    return "ok";
}

ChannelDescription DescribeChannel(unsigned channel, unsigned address, const ChannelReading& c) {
    return ChannelDescription{channel,       address,      c.SerialNoText(), c.Remark(),
                              c.RangeText(), c.TypeText(), c.UnitText()};
}

std::string IsoTimeWithMs(std::chrono::system_clock::time_point when) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Keeps the milliseconds non-negative before the epoch. For ms = -1500: -1500 % 1000 = -500,
    // so millis is 500, and seconds = (-1500 - 500) / 1000 = -2. That is -2 s plus 500 ms, which
    // is -1.5 s.
    const long long millis = ((ms % 1000) + 1000) % 1000;
    const std::time_t seconds = static_cast<std::time_t>((ms - millis) / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is in seconds east of UTC. 28800 gives "+08:00"; -12600 gives 3 hours and 210 % 60
    // = 30 minutes, so "-03:30".
    const long offset = local.tm_gmtoff;
    const long absolute = offset < 0 ? -offset : offset;
    std::snprintf(text + n, sizeof text - n, ".%03lld%c%02ld:%02ld", millis, offset < 0 ? '-' : '+',
                  absolute / 3600, (absolute / 60) % 60);
    return text;
}

std::string DescriptionPayload(const ChannelDescription& d) {
    return "{\"channel\":" + std::to_string(d.channel) +
           ",\"address\":" + std::to_string(d.address) + ",\"serial\":" + JsonString(d.serial) +
           ",\"remark\":" + JsonString(d.remark) + ",\"range\":" + JsonString(d.range) +
           ",\"type\":" + JsonString(d.type) + ",\"unit\":" + JsonString(d.unit) +
           ",\"si_unit\":" + JsonString(ConsumerUnitOf(d.unit).si) + "}";
}

std::string ReadingPayload(unsigned channel, const std::string& valueText, const std::string& unit,
                           std::chrono::system_clock::time_point when, ReadingState state) {
    const bool stale = state == ReadingState::Stale;
    // A stale reading never parses valueText, so its value is null and its text empty. An overload
    // also gets a null value but keeps the panel's text.
    const auto number = stale ? std::nullopt : JsonNumberFromValueText(valueText);
    return "{\"channel\":" + std::to_string(channel) +
           ",\"value\":" + (number ? *number : std::string("null")) +
           ",\"text\":" + JsonString(stale ? std::string() : valueText) +
           ",\"unit\":" + JsonString(unit) + ",\"si_unit\":" + JsonString(ConsumerUnitOf(unit).si) +
           ",\"time\":\"" + IsoTimeWithMs(when) + "\",\"state\":\"" + ReadingStateName(state) +
           "\"}";
}

ReadingState StateOf(const ChannelReading& c) {
    // Gives only Ok or Overload; Stale is never derived from a reading.
    return JsonNumberFromValueText(c.ValueText()) ? ReadingState::Ok : ReadingState::Overload;
}

namespace {

// The shortest text that reads back as the same double, or null for none (NaN).
std::string JsonNumberOrNull(double value) {
    // NaN and the infinities become null, so the NaN defaults of ChannelAlarm show as null.
    if (!std::isfinite(value)) return "null";
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

}  // namespace

std::string AlarmPayload(const ChannelAlarm& alarm, const std::string& event,
                         std::chrono::system_clock::time_point when) {
    return "{\"channel\":" + std::to_string(alarm.channel) + ",\"state\":\"" +
           (alarm.active ? "active" : "normal") +
           "\",\"acknowledged\":" + (alarm.acknowledged ? "true" : "false") +
           ",\"event\":" + (event.empty() ? std::string("null") : JsonString(event)) +
           ",\"cause\":" + JsonString(alarm.cause) + ",\"value\":" + JsonNumberOrNull(alarm.value) +
           ",\"limit\":" + JsonNumberOrNull(alarm.limit) + ",\"unit\":" + JsonString(alarm.unit) +
           ",\"si_unit\":" + JsonString(ConsumerUnitOf(alarm.unit).si) + ",\"time\":\"" +
           IsoTimeWithMs(when) + "\"}";
}

std::string ChannelTopic(const std::string& prefix, unsigned channel, const char* leaf) {
    // The channel goes into the topic as given, so callers pass the 1-based number.
    return prefix + "/" + std::to_string(channel) + "/" + leaf;
}

std::string StatusTopic(const std::string& prefix) {
    return prefix + "/status";
}

std::string DiscoveryNodeId(const std::string& prefix) {
    std::string id;
    for (char c : prefix) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        // "zuzavadi/cab-1" becomes "zuzavadi_cab_1". Each byte of a multi-byte character becomes
        // its own '_'.
        id += plain ? c : '_';
    }
    return id;
}

std::string DiscoveryTopic(const std::string& node, unsigned channel) {
    return "homeassistant/sensor/" + node + "_" + std::to_string(channel) + "/config";
}

std::string DiscoveryDeviceName(const std::string& prefix, const std::string& port) {
    std::string_view device = port;
    // The folders every port is in say nothing of which port it is.
    for (std::string_view folder : {"/dev/", "serial/by-id/", "serial/by-path/"})
        if (device.starts_with(folder)) device.remove_prefix(folder.size());
    // An empty port, or one that is exactly "/dev/", leaves the prefix alone.
    return device.empty() ? prefix : prefix + " (" + std::string(device) + ")";
}

std::string DiscoveryPayload(const std::string& prefix, const std::string& node,
                             const std::string& port, const ChannelDescription& d) {
    const std::string channel = std::to_string(d.channel);
    // The remark names the sensor; the serial number is used when there is no remark.
    const std::string title = d.remark.empty() ? d.serial : d.remark;
    const ConsumerUnit unit = ConsumerUnitOf(d.unit);
    // For example, the name "3 DC 20V Oven". unique_id is node_channel, with no port in it, so the
    // sensor stays the same across port changes. The state topic is the reading topic, and the
    // value template takes its "value". device_class is left out when the unit has none.
    // Availability follows the status topic's online/offline payloads.
    return "{\"name\":" + JsonString(channel + " " + d.type + " " + d.range + " " + title) +
           ",\"unique_id\":" + JsonString(node + "_" + channel) +
           ",\"state_topic\":" + JsonString(ChannelTopic(prefix, d.channel, "reading")) +
           ",\"value_template\":\"{{ value_json.value }}\"" +
           ",\"unit_of_measurement\":" + JsonString(unit.si) +
           (unit.deviceClass.empty() ? std::string()
                                     : ",\"device_class\":" + JsonString(unit.deviceClass)) +
           ",\"state_class\":\"measurement\"" +
           ",\"availability_topic\":" + JsonString(StatusTopic(prefix)) +
           ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"" +
           ",\"device\":{\"identifiers\":[" + JsonString(node) +
           "],\"name\":" + JsonString(DiscoveryDeviceName(prefix, port)) +
           ",\"model\":\"ZuzavadI\"}}";
}

}  // namespace zuz::publish

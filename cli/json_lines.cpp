/*
 * Builds one line of JSON for each kind of logger event, each line starting with "kind" and "bus"
 * keys. Led splices those two keys in after a payload object's opening brace. WithKey drops an
 * object's closing brace to append one more key. Times are ISO strings with milliseconds.
 */
#include "cli/json_lines.h"

#include <cstdio>

#include "publish/json_text.h"

namespace zuz::cli {
namespace {

// `object` ("{...}", as the payload functions make it) with "kind" and "bus" put first.
std::string Led(const char* kind, const std::string& bus, const std::string& object) {
    std::string line =
        "{\"kind\":\"" + std::string(kind) + "\",\"bus\":" + publish::JsonString(bus);
    // An empty payload "{}" needs no comma: the line then ends after the bus value, and appending
    // from index 1 adds just "}".
    if (object.size() > 2) line += ",";
    // Copies everything after the payload's "{", so its keys and closing brace follow the leading
    // keys.
    line.append(object, 1);
    return line;
}

// `object` with one more key at its end.
std::string WithKey(std::string object, const char* key, const std::string& jsonValue) {
    // Relies on the object ending in "}", which is removed before the new key is added.
    object.pop_back();
    return object + ",\"" + key + "\":" + jsonValue + "}";
}

std::string TimeValue(std::chrono::system_clock::time_point when) {
    return "\"" + publish::IsoTimeWithMs(when) + "\"";
}

}  // namespace

const char* StatusLevelWord(StatusLevel level) {
    switch (level) {
        case StatusLevel::Info:
            return "info";
        case StatusLevel::Warning:
            return "warning";
        case StatusLevel::Error:
            return "error";
    }
    // Reached only for a value outside the three enumerators, which is reported as info.
    return "info";
}

std::string JsonReadingLine(const std::string& bus, const ChannelEvent& event) {
    const ChannelReading& c = event.reading;
    const bool reading = IsReading(event.kind);
    const publish::ReadingState state =
        reading ? publish::StateOf(c) : publish::ReadingState::Stale;
    // Channels are numbered from 1 in the output: event.channel 0 becomes 1.
    return Led(
        reading ? "reading" : "stale", bus,
        publish::ReadingPayload(event.channel + 1, c.ValueText(), c.UnitText(), event.time, state));
}

std::string JsonStatusLine(const std::string& bus, const StatusReport& report) {
    // Port loss and restore get their own kinds; every other subject is plain status.
    const char* kind = report.note.subject == StatusSubject::PortLost       ? "lost"
                       : report.note.subject == StatusSubject::PortRestored ? "recovered"
                                                                            : "status";
    return Led(kind, bus,
               "{\"time\":" + TimeValue(report.time) + ",\"level\":\"" +
                   StatusLevelWord(report.note.level) +
                   "\",\"text\":" + publish::JsonString(report.text) + "}");
}

std::string JsonAlarmLine(const std::string& bus, const publish::ChannelAlarm& alarm,
                          const std::string& event, std::chrono::system_clock::time_point when,
                          const std::string& text) {
    return Led(
        "alarm", bus,
        WithKey(publish::AlarmPayload(alarm, event, when), "text", publish::JsonString(text)));
}

std::string JsonFoundLine(const std::string& bus, const publish::ChannelDescription& found,
                          std::chrono::system_clock::time_point when, const std::string& text) {
    return Led("found", bus,
               WithKey(WithKey(publish::DescriptionPayload(found), "time", TimeValue(when)), "text",
                       publish::JsonString(text)));
}

std::string JsonSummaryLine(const std::string& bus, const SummaryFigures& figures,
                            std::chrono::system_clock::time_point when, const std::string& text) {
    std::string stale = "[";
    for (unsigned channel : figures.staleChannels)
        stale += (stale.size() > 1 ? "," : "") + std::to_string(channel);
    stale += "]";
    char rate[32];
    // One decimal place: 12.34 readings per second is written as 12.3.
    std::snprintf(rate, sizeof rate, "%.1f", figures.ReadingsPerSecond());
    return Led("summary", bus,
               "{\"time\":" + TimeValue(when) + ",\"seconds\":" + std::to_string(figures.seconds) +
                   ",\"rows\":" + std::to_string(figures.rows) +
                   ",\"readings_per_second\":" + rate + ",\"stale_channels\":" + stale +
                   ",\"errors\":" + std::to_string(figures.errors) +
                   ",\"text\":" + publish::JsonString(text) + "}");
}

}  // namespace zuz::cli

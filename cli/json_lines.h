// The lines of --format json: one JSON object a line, each with "kind" and "bus" first, then
// the keys of its kind. Readings, stale channels, alarms and found instruments carry the keys
// of the MQTT payloads (publish/payloads.h), so that one parser reads both; README "Machine-
// readable output" lists them.
//   reading    + channel, value, text, unit, si_unit, time, state      (the reading payload)
//   stale      the same, with state "stale", value null and text empty
//   alarm      + channel, state, acknowledged, event, cause, value, limit, unit, si_unit,
//              time (the alarm payload), text (the status line's text)
//   found      + channel, address, serial, remark, range, type, unit, si_unit (the
//              description payload), time, text
//   status, lost, recovered   + time, level ("info", "warning", "error"), text
//   summary    + time, seconds, rows, readings_per_second, stale_channels, errors, text
// Times are local ISO 8601 with milliseconds and the zone's offset.
#pragma once

#include <chrono>
#include <string>

#include "cli/run_summary.h"
#include "core/status_report.h"
#include "publish/payloads.h"
#include "reading/channel_event.h"

namespace zuz::cli {

const char* StatusLevelWord(StatusLevel level);  // info, warning, error

// A reading, or a channel gone stale (kind Stale, or Gap of a channel still fresh).
std::string JsonReadingLine(const std::string& bus, const ChannelEvent& event);
// A status line: kind "lost" or "recovered" for the port's, else "status".
std::string JsonStatusLine(const std::string& bus, const StatusReport& report);
std::string JsonAlarmLine(const std::string& bus, const publish::ChannelAlarm& alarm,
                          const std::string& event, std::chrono::system_clock::time_point when,
                          const std::string& text);
std::string JsonFoundLine(const std::string& bus, const publish::ChannelDescription& found,
                          std::chrono::system_clock::time_point when, const std::string& text);
std::string JsonSummaryLine(const std::string& bus, const SummaryFigures& figures,
                            std::chrono::system_clock::time_point when, const std::string& text);

}  // namespace zuz::cli

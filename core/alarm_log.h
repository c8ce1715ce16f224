// The alarm log: every alarm raised, cleared and acknowledged, one line each, appended to a CSV
// file beside the recording ("Sample….csv" gets "Sample….alarms.csv"), or to "alarms.csv" in the
// working directory while nothing records. A line says when (local time with milliseconds and
// the zone's offset), which channel, what happened and why, the value and the limit:
//
//   time,channel,event,cause,value,limit,unit,title
//   2024-01-02 11:04:05.678 +0800,3,raised,high,851.2,850,℃,TMP-K-炉温
//
// event is raised, cleared or acknowledged; cause is low, high, overload or no-data; value and
// limit are empty where there is none (overload, no data). Stored in GB18030 with CR LF, like
// the recording, and synced line by line (AppendToFile).
#pragma once

#include <cstdint>
#include <string>

#include "core/alarm_state.h"
#include "storage/file_io.h"

namespace zuz {

inline constexpr const char* kAlarmLogName = "alarms.csv";
inline constexpr const char* kAlarmLogHeader =
    "time,channel,event,cause,value,limit,unit,title\r\n";

// "YYYY-mm-dd HH:MM:SS.mmm +hhmm" in local time.
std::string AlarmTimeText(std::int64_t atMs);
// The words of the log and of the --on-alarm environment.
const char* AlarmEventWord(AlarmEventKind kind);  // raised, cleared, acknowledged
const char* AlarmCauseWord(AlarmCause cause);     // low, high, overload, no-data (none: "")
// A value or limit as the log writes it: the shortest text of the number, "" for none (NaN).
std::string AlarmValueText(double value);

// One line of the log for channel `channel` (1-based), in UTF-8, with its CR LF.
std::string AlarmLogLine(unsigned channel, const AlarmEvent& event, const std::string& unit,
                         const std::string& title);

// The log beside a recording at `recordingPath` ("…/x.csv" -> "…/x.alarms.csv", any other name
// gets ".alarms.csv" added); kAlarmLogName for "" (nothing records).
std::string AlarmLogPathFor(const std::string& recordingPath);

// Appends the line (and the header into a new or empty file) in GB18030.
FileAppendResult AppendAlarmLogLine(const std::string& path, const std::string& utf8Line);

}  // namespace zuz

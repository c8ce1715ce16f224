/*
 * Formats alarm events as CSV lines for the alarm log and picks the log's path beside the
 * recording. Each line is appended after conversion from UTF-8 to GB18030, together with the log's
 * header.
 */
#include "core/alarm_log.h"

#include <cmath>
#include <ctime>

#include "core/local_time.h"
#include "storage/alarm_limit_keys.h"
#include "storage/file_io.h"
#include "storage/recording_rows.h"
#include "storage/text_encoding.h"

namespace zuz {

std::string AlarmTimeText(std::int64_t atMs) {
    const std::chrono::system_clock::time_point when{std::chrono::milliseconds(atMs)};
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char zone[16];
    // %z gives the zone's offset from UTC, such as +0800, taken from the converted local time so
    // that daylight saving shows in it.
    std::strftime(zone, sizeof zone, "%z", &local);
    return LocalTimeWithMs(when) + " " + zone;
}

const char* AlarmEventWord(AlarmEventKind kind) {
    switch (kind) {
        case AlarmEventKind::Raised:
            return "raised";
        case AlarmEventKind::Cleared:
            return "cleared";
        case AlarmEventKind::Acknowledged:
            return "acknowledged";
    }
    // Reached only for a value outside the enumerators; returning "" rather than a null pointer
    // keeps the caller's string concatenation defined.
    return "";
}

const char* AlarmCauseWord(AlarmCause cause) {
    switch (cause) {
        case AlarmCause::Low:
            return "low";
        case AlarmCause::High:
            return "high";
        case AlarmCause::Overload:
            return "overload";
        case AlarmCause::NoData:
            return "no-data";
        case AlarmCause::None:
            break;
    }
    return "";
}

std::string AlarmValueText(double value) {
    // NaN marks a missing value or limit (overload, no data), which the log leaves as an empty
    // field.
    return std::isnan(value) ? std::string() : AlarmNumberText(value);
}

std::string AlarmLogLine(unsigned channel, const AlarmEvent& event, const std::string& unit,
                         const std::string& title) {
    return AlarmTimeText(event.atMs) + "," + std::to_string(channel) + "," +
           AlarmEventWord(event.kind) + "," + AlarmCauseWord(event.cause) + "," +
           AlarmValueText(event.value) + "," + AlarmValueText(event.limit) + "," + CsvField(unit) +
           "," + CsvField(title) + "\r\n";
}

std::string AlarmLogPathFor(const std::string& recordingPath) {
    if (recordingPath.empty()) return kAlarmLogName;
    std::string base = recordingPath;
    // The extension is compared case-insensitively: "Run.CSV" becomes "Run.alarms.csv", while
    // "run.txt" becomes "run.txt.alarms.csv".
    if (base.size() >= 4) {
        std::string ext = base.substr(base.size() - 4);
        // ASCII-only lowering avoids std::tolower's locale dependence and its undefined behaviour
        // on the negative chars of multibyte names.
        for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext == ".csv") base.resize(base.size() - 4);
    }
    return base + ".alarms.csv";
}

FileAppendResult AppendAlarmLogLine(const std::string& path, const std::string& utf8Line) {
    return AppendToFile(path, kAlarmLogHeader, Utf8ToGb18030(utf8Line));
}

}  // namespace zuz

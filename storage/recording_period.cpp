/*
 * Finds the local hour or day that holds a clock time, and builds file names from that period's
 * start: an automatic "Sample…" name, or the chosen path with the date stamp put in.
 */
#include "storage/recording_period.h"

#include <cstdio>
#include <ctime>

namespace zuz {

PeriodStart PeriodStartOf(RecordingPeriod period, std::chrono::system_clock::time_point when) {
    const std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm local{};
    // localtime_r applies the local time zone, so periods follow the local calendar; tm_year
    // counts from 1900 and tm_mon from 0, hence the corrections.
    localtime_r(&t, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            period == RecordingPeriod::Hour ? local.tm_hour : 0};
}

std::string AutomaticPeriodName(const PeriodStart& start) {
    char name[48];
    // A day period has hour 0, so its name ends "000000.csv".
    std::snprintf(name, sizeof name, "Sample%04d%02d%02d%02d0000.csv", start.year, start.month,
                  start.day, start.hour);
    return name;
}

std::string PeriodPath(const std::string& chosen, RecordingPeriod period,
                       const PeriodStart& start) {
    char stamp[48];
    int n =
        std::snprintf(stamp, sizeof stamp, "-%04d-%02d-%02d", start.year, start.month, start.day);
    if (period == RecordingPeriod::Hour)
        std::snprintf(stamp + n, sizeof stamp - std::size_t(n), "_%02d", start.hour);
    // The extension is the last dot of the file's own name (not of a folder), and not a
    // leading one (".csv" alone is a name).
    const std::size_t slash = chosen.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = chosen.rfind('.');
    // "logs.d/data" has its last dot before nameStart, so it becomes "logs.d/data-YYYY-MM-DD";
    // ".csv" alone has dot == nameStart and also gets the stamp at its end.
    if (dot == std::string::npos || dot <= nameStart) return chosen + stamp;
    return chosen.substr(0, dot) + stamp + chosen.substr(dot);
}

}  // namespace zuz

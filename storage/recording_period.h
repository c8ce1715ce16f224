// Rotation of a recording: one file per local calendar hour or day, each named with the
// period's start so that the files sort in time.
#pragma once

#include <chrono>
#include <compare>
#include <string>

namespace zuz {

enum class RecordingPeriod { None, Hour, Day };

// The start of a local calendar period. Compared field by field: in the hour that a change
// from summer time repeats, both runs of it are one period (one file).
struct PeriodStart {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;   // 0 for a day
    auto operator<=>(const PeriodStart&) const = default;
};

// The period of `period`'s length that holds the local time `when`.
PeriodStart PeriodStartOf(RecordingPeriod period, std::chrono::system_clock::time_point when);

// The automatic name of a period's file, as a recording started at the period's start would
// take it: "SampleYYYYmmddHH0000.csv".
std::string AutomaticPeriodName(const PeriodStart& start);

// A chosen path with the period inserted before its extension: "data.csv" gives
// "data-2026-12-12_14.csv" for an hour, "data-2026-12-12.csv" for a day; a name without an
// extension gets the period at its end.
std::string PeriodPath(const std::string& chosen, RecordingPeriod period, const PeriodStart& start);

}  // namespace zuz

// The periods of a rotated recording and the names of their files.
#include "storage/recording_period.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "temp_dir.h"

namespace zuz::test {
namespace {

using namespace std::chrono;

// Builds a time point from whole seconds since the epoch, so each case can give its instant as one
// integer.
system_clock::time_point At(long long epochSeconds) {
    return system_clock::time_point(seconds(epochSeconds));
}

class RecordingPeriodTest : public TempDirTest {};  // local time is UTC

TEST_F(RecordingPeriodTest, FilesAreNamedWithThePeriodsStart) {
    // Each case passes one instant through PeriodStartOf, then checks the chosen-path name and the
    // automatic name that both come from that single start.
    struct Case {
        const char* name;
        RecordingPeriod period;
        long long when;  // epoch seconds
        const char* chosen;
        const char* path;       // the chosen path with the period
        const char* automatic;  // the automatic name
    };
    constexpr long long k1402 = 1797084120;  // 2026-12-12 14:02:00 UTC
    // In "last second of the hour", k1402 - 121 is 121 s before 14:02:00, which is 13:59:59, so it
    // belongs to the period that starts at 13:00. In "midnight", subtracting 14 h and 120 s lands
    // exactly on 00:00:00. The suffix goes before the last dot of the file name only: "a.b/data"
    // has its only dot in a folder, so the suffix goes at the end. ".csv" has only a leading dot,
    // so it is treated as having no extension.
    const Case cases[] = {
        {"hour", RecordingPeriod::Hour, k1402, "data.csv", "data-2026-12-12_14.csv",
         "Sample20261212140000.csv"},
        {"day", RecordingPeriod::Day, k1402, "data.csv", "data-2026-12-12.csv",
         "Sample20261212000000.csv"},
        {"last second of the hour", RecordingPeriod::Hour, k1402 - 121, "data.csv",
         "data-2026-12-12_13.csv", "Sample20261212130000.csv"},
        {"midnight", RecordingPeriod::Day, k1402 - 14 * 3600 - 120, "/var/log/m.csv",
         "/var/log/m-2026-12-12.csv", "Sample20261212000000.csv"},
        {"no extension", RecordingPeriod::Hour, k1402, "log/data", "log/data-2026-12-12_14",
         "Sample20261212140000.csv"},
        {"dot in a folder only", RecordingPeriod::Hour, k1402, "a.b/data", "a.b/data-2026-12-12_14",
         "Sample20261212140000.csv"},
        {"two dots", RecordingPeriod::Day, k1402, "x.2.csv", "x.2-2026-12-12.csv",
         "Sample20261212000000.csv"},
        {"hidden name", RecordingPeriod::Day, k1402, ".csv", ".csv-2026-12-12",
         "Sample20261212000000.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start is computed once, so both names describe the same period.
        const PeriodStart start = PeriodStartOf(c.period, At(c.when));
        EXPECT_EQ(PeriodPath(c.chosen, c.period, start), c.path);
        EXPECT_EQ(AutomaticPeriodName(start), c.automatic);
    }
}

// Names in the order of their periods are in sorted order, across day, month and year.
TEST_F(RecordingPeriodTest, NamesSortInTime) {
    std::vector<std::string> chosen, automatic;
    // Thirty hourly steps from 14:00 cross into a new day, month and year. The last step is 14 +
    // 29 = 43 h, which is 19:00 of the following day and matches the final expected name.
    for (long long t = 1798725600; t < 1798725600 + 30 * 3600; t += 3600) {  // 2026-12-31 14:00
        const PeriodStart start = PeriodStartOf(RecordingPeriod::Hour, At(t));
        chosen.push_back(PeriodPath("d.csv", RecordingPeriod::Hour, start));
        automatic.push_back(AutomaticPeriodName(start));
    }
    EXPECT_TRUE(std::is_sorted(chosen.begin(), chosen.end()));
    EXPECT_TRUE(std::is_sorted(automatic.begin(), automatic.end()));
    // is_sorted allows equal neighbours, so this also requires each hour to get a name of its own.
    EXPECT_EQ(std::adjacent_find(chosen.begin(), chosen.end()), chosen.end());
    EXPECT_EQ(chosen.back(), "d-2027-01-01_19.csv");
}

}  // namespace
}  // namespace zuz::test

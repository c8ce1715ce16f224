// A decimated span of one channel as the points of one line: per pixel column its first, lowest,
// highest and last value at the column's middle, so the line covers the column's whole range and
// goes on from where the column ended. A gap or an overload breaks the line (a NaN point, which
// the plot leaves undrawn): never a zero, never a line across missing time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/reading_history.h"

namespace zuz::gui {

struct TrendPoints {
    std::vector<double> keys;    // seconds since the epoch (the plot's time axis)
    std::vector<double> values;  // NaN: a break in the line
};

TrendPoints PointsFromColumns(const std::vector<HistoryColumn>& columns);

// Milliseconds since the epoch <-> the plot's seconds.
inline double PlotSeconds(std::int64_t ms) {
    return double(ms) / 1000.0;
}
inline std::int64_t EpochMsOf(double seconds) {
    return std::int64_t(seconds * 1000.0);
}

}  // namespace zuz::gui

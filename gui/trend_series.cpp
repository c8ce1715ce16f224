#include "gui/trend_series.h"

#include <limits>

namespace zuz::gui {

TrendPoints PointsFromColumns(const std::vector<HistoryColumn>& columns) {
    constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();
    TrendPoints p;
    p.keys.reserve(columns.size() * 6);
    p.values.reserve(columns.size() * 6);
    auto add = [&p](double key, double value) {
        p.keys.push_back(key);
        p.values.push_back(value);
    };
    for (const HistoryColumn& c : columns) {
        const double x = PlotSeconds(c.fromMs + (c.toMs - c.fromMs) / 2);
        // Where the column's order of events is unknown, a gap or overload in it shows as a
        // break before its values: a short outage stays visible at any zoom.
        if (c.gapCount > 0 || c.overloadCount > 0 || c.okCount == 0) add(x, kBreak);
        if (c.okCount > 0) {
            add(x, c.first);
            add(x, c.min);
            add(x, c.max);
            add(x, c.last);
        }
        if (c.okCount > 0 && c.lastKind != SampleKind::Ok) add(x, kBreak);
    }
    return p;
}

}  // namespace zuz::gui

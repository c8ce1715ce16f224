// A channel's alarm limits as the settings file keeps them and the alarm state watches them.
// Plain data.
#pragma once

#include <cstdint>
#include <optional>

namespace zuz {

struct AlarmLimits {
    std::optional<double> low, high;
    // An alarm clears only when the value is back inside by this much (at most half the band).
    double hysteresis = 0.0;
    // The value must stay outside this long before the alarm rises; 0 rises at once.
    std::int64_t onDelayMs = 0;

    // A channel without limits is not watched, not even for "no data".
    bool Watched() const { return low.has_value() || high.has_value(); }
    bool operator==(const AlarmLimits&) const = default;
};

}  // namespace zuz

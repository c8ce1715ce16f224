// One channel's alarm: optional low and high limits with a hysteresis and an on-delay, an
// overload counted as out of band, a stale channel as "no data", and the acknowledgement that an
// alarm needs before it leaves the list. Readings and facts go in, events come out (raised,
// cleared, acknowledged) with time, value and limit; the window, the logger and the alarm log
// turn them into what people read.
//
// Two things are tracked apart: whether the channel is in alarm now (pending while the on-delay
// runs, then active) and whether the last alarm still waits for an acknowledgement. The state
// that a list shows is made from both.
//
// Plain data, no clock of its own: times are milliseconds since the epoch, given by the caller.
// Call on the monitor's thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "storage/alarm_limits.h"

namespace zuz {

enum class AlarmCause : std::uint8_t { None, Low, High, Overload, NoData };

enum class AlarmStatus : std::uint8_t {
    Normal,
    Pending,  // outside, the on-delay still running
    ActiveUnacknowledged,
    ActiveAcknowledged,
    ClearedUnacknowledged,  // back inside, stays shown until acknowledged
};

enum class AlarmEventKind : std::uint8_t { Raised, Cleared, Acknowledged };

struct AlarmEvent {
    AlarmEventKind kind = AlarmEventKind::Raised;
    AlarmCause cause = AlarmCause::None;
    std::int64_t atMs = 0;
    // The reading at the event; NaN when there is none (overload, no data).
    double value = std::numeric_limits<double>::quiet_NaN();
    // The limit the cause is about; NaN for overload and no data.
    double limit = std::numeric_limits<double>::quiet_NaN();
};

using AlarmEvents = std::vector<AlarmEvent>;

class AlarmState {
public:
    explicit AlarmState(AlarmLimits limits = {}) : limits_(limits) {}

    // New limits: a running on-delay starts again; an active alarm is judged by the new limits
    // at the next reading. Without any limit the channel is no longer watched: back to normal
    // at once, without events (the person who removed the limits knows).
    void SetLimits(const AlarmLimits& limits);
    const AlarmLimits& Limits() const { return limits_; }

    AlarmEvents OnValue(std::int64_t atMs, double value);
    AlarmEvents OnOverload(std::int64_t atMs);
    // The channel went stale (or the port closed): "no data" at once, no on-delay.
    AlarmEvents OnStale(std::int64_t atMs);
    // Acknowledges the active or cleared alarm; nothing to acknowledge gives no event.
    AlarmEvents Acknowledge(std::int64_t atMs);

    AlarmStatus Status() const;
    // The cause of the active or last unacknowledged alarm, or of the pending excursion.
    AlarmCause Cause() const;
    bool Active() const { return active_; }
    bool Pending() const { return pendingSinceMs_.has_value(); }
    // Shown on the panel: in alarm, or cleared but not yet acknowledged.
    bool Shown() const { return active_ || unacknowledged_; }

private:
    // Outside the band by the limits themselves (rising) or by the hysteresis (clearing).
    AlarmCause OutsideForRise(double value) const;
    bool InsideForClear(double value) const;
    double LimitOf(AlarmCause cause) const;
    // An out-of-band condition at a time: pending, or raised once the on-delay has run.
    void Excursion(std::int64_t atMs, AlarmCause cause, double value, AlarmEvents& out);
    void Raise(std::int64_t atMs, AlarmCause cause, double value, AlarmEvents& out);
    void Clear(std::int64_t atMs, double value, AlarmEvents& out);

    AlarmLimits limits_;
    bool active_ = false;
    bool unacknowledged_ = false;
    AlarmCause cause_ = AlarmCause::None;
    std::optional<std::int64_t> pendingSinceMs_;
    AlarmCause pendingCause_ = AlarmCause::None;
    double lastValue_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace zuz

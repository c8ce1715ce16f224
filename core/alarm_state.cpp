/*
 * Runs one channel's alarm as a small state machine, moving between normal, pending, active, and
 * cleared but unacknowledged. Values, overloads and staleness drive the moves, and each transition
 * appends an AlarmEvent to the returned list. An out-of-band value or overload raises only after
 * it has lasted for the on-delay, and clearing a value alarm needs the value back inside the band
 * by the hysteresis. No data raises at once and is cleared by the next value or overload.
 * Acknowledgement is separate from clearing, and the cause stays until both have happened.
 */
#include "core/alarm_state.h"

#include <algorithm>

namespace zuz {

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

}  // namespace

void AlarmState::SetLimits(const AlarmLimits& limits) {
    limits_ = limits;
    // New limits restart any on-delay; limits that watch nothing also drop an active or
    // unacknowledged alarm without emitting an event.
    pendingSinceMs_.reset();
    pendingCause_ = AlarmCause::None;
    if (!limits_.Watched()) {
        active_ = false;
        unacknowledged_ = false;
        cause_ = AlarmCause::None;
    }
}

AlarmCause AlarmState::OutsideForRise(double value) const {
    // Comparisons are strict, so a value equal to a limit is still inside the band.
    if (limits_.high && value > *limits_.high) return AlarmCause::High;
    if (limits_.low && value < *limits_.low) return AlarmCause::Low;
    return AlarmCause::None;
}

bool AlarmState::InsideForClear(double value) const {
    double h = std::max(0.0, limits_.hysteresis);
    // A hysteresis wider than the band would never let the alarm clear: the middle does.
    if (limits_.low && limits_.high) h = std::min(h, (*limits_.high - *limits_.low) / 2);
    return (!limits_.high || value <= *limits_.high - h) &&
           (!limits_.low || value >= *limits_.low + h);
}

double AlarmState::LimitOf(AlarmCause cause) const {
    if (cause == AlarmCause::High && limits_.high) return *limits_.high;
    if (cause == AlarmCause::Low && limits_.low) return *limits_.low;
    return kNoValue;
}

void AlarmState::Raise(std::int64_t atMs, AlarmCause cause, double value, AlarmEvents& out) {
    active_ = true;
    unacknowledged_ = true;
    cause_ = cause;
    pendingSinceMs_.reset();
    pendingCause_ = AlarmCause::None;
    out.push_back({AlarmEventKind::Raised, cause, atMs, value, LimitOf(cause)});
}

void AlarmState::Clear(std::int64_t atMs, double value, AlarmEvents& out) {
    active_ = false;
    out.push_back({AlarmEventKind::Cleared, cause_, atMs, value, LimitOf(cause_)});
    // An unacknowledged alarm keeps its cause, so the later acknowledgement and Cause() still name
    // it.
    if (!unacknowledged_) cause_ = AlarmCause::None;
}

void AlarmState::Excursion(std::int64_t atMs, AlarmCause cause, double value, AlarmEvents& out) {
    if (!pendingSinceMs_) pendingSinceMs_ = atMs;
    pendingCause_ = cause;
    // With onDelayMs 0 the first out-of-band reading raises at once. Otherwise the clock starts at
    // the first excursion, and a change of side keeps that start.
    if (atMs - *pendingSinceMs_ >= limits_.onDelayMs) Raise(atMs, cause, value, out);
}

AlarmEvents AlarmState::OnValue(std::int64_t atMs, double value) {
    AlarmEvents out;
    if (!limits_.Watched()) return out;
    lastValue_ = value;
    if (active_ && cause_ == AlarmCause::NoData) {
        Clear(atMs, value, out);  // data again; the value is judged as it is
    } else if (active_) {
        if (InsideForClear(value)) {
            Clear(atMs, value, out);
        } else if (const AlarmCause side = OutsideForRise(value); side != AlarmCause::None) {
            cause_ = side;  // from overload to a value, still out of band
        }
        return out;
    }
    const AlarmCause cause = OutsideForRise(value);
    if (cause == AlarmCause::None) {
        pendingSinceMs_.reset();  // a shorter excursion than the on-delay: noise
        pendingCause_ = AlarmCause::None;
        return out;
    }
    Excursion(atMs, cause, value, out);
    return out;
}

AlarmEvents AlarmState::OnOverload(std::int64_t atMs) {
    AlarmEvents out;
    if (!limits_.Watched()) return out;
    lastValue_ = kNoValue;
    if (active_ && cause_ == AlarmCause::NoData) {
        Clear(atMs, kNoValue, out);
    } else if (active_) {
        cause_ = AlarmCause::Overload;
        return out;
    }
    // After no data is cleared, the overload starts its own on-delay like any other excursion.
    Excursion(atMs, AlarmCause::Overload, kNoValue, out);
    return out;
}

AlarmEvents AlarmState::OnStale(std::int64_t atMs) {
    AlarmEvents out;
    if (!limits_.Watched()) return out;
    // Repeated staleness does not raise an existing no-data alarm again.
    if (active_ && cause_ == AlarmCause::NoData) return out;
    lastValue_ = kNoValue;
    // An alarm on a value that is no longer known gives way to "no data".
    if (active_) Clear(atMs, kNoValue, out);
    Raise(atMs, AlarmCause::NoData, kNoValue, out);
    return out;
}

AlarmEvents AlarmState::Acknowledge(std::int64_t atMs) {
    AlarmEvents out;
    if (!unacknowledged_) return out;
    unacknowledged_ = false;
    out.push_back({AlarmEventKind::Acknowledged, cause_, atMs, lastValue_, LimitOf(cause_)});
    // Once the alarm is both cleared and acknowledged, it returns to normal with no cause.
    if (!active_) cause_ = AlarmCause::None;
    return out;
}

AlarmStatus AlarmState::Status() const {
    if (active_)
        return unacknowledged_ ? AlarmStatus::ActiveUnacknowledged
                               : AlarmStatus::ActiveAcknowledged;
    if (unacknowledged_) return AlarmStatus::ClearedUnacknowledged;
    if (pendingSinceMs_) return AlarmStatus::Pending;
    return AlarmStatus::Normal;
}

AlarmCause AlarmState::Cause() const {
    if (active_ || unacknowledged_) return cause_;
    return pendingSinceMs_ ? pendingCause_ : AlarmCause::None;
}

}  // namespace zuz

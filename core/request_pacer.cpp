#include "core/request_pacer.h"

#include <algorithm>

namespace zuz {

void RequestPacer::Begin(unsigned id, unsigned periodMs, TimePoint now) {
    running_ = id;
    periodMs_ = std::max(periodMs, 1u);
    due_ = std::max(now + std::chrono::milliseconds(periodMs_), EarliestRequest());
}

void RequestPacer::End(unsigned id) {
    if (running_ == id) running_.reset();
}

unsigned RequestPacer::GapMs(unsigned periodMs) {
    return periodMs - periodMs / 10;
}

RequestPacer::TimePoint RequestPacer::EarliestRequest() const {
    return lastRequest_ ? *lastRequest_ + std::chrono::milliseconds(GapMs(periodMs_)) : TimePoint{};
}

unsigned RequestPacer::CeilMs(std::chrono::steady_clock::duration d) {
    if (d <= d.zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms > 0x7fffffff ? 0x7fffffffu : unsigned(ms);
}

std::optional<unsigned> RequestPacer::HoldBack(TimePoint now) {
    const TimePoint earliest = EarliestRequest();
    if (now >= earliest) return std::nullopt;
    due_ = earliest;
    return std::max(CeilMs(earliest - now), 1u);
}

unsigned RequestPacer::NextDelayMs(TimePoint now) {
    // A period after this tick's due time, unless that is less than the gap after the last
    // request (a late tick: the schedule shifts) or after this tick (no request went out).
    const auto period = std::chrono::milliseconds(periodMs_);
    due_ = std::max(
        {due_ + period, now + std::chrono::milliseconds(GapMs(periodMs_)), EarliestRequest()});
    return std::max(CeilMs(due_ - now), 1u);
}

}  // namespace zuz

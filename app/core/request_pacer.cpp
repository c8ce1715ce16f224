#include "app/core/request_pacer.h"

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

RequestPacer::TimePoint RequestPacer::EarliestRequest() const {
    // The gap is the running period: the pace the bus was designed for, long enough for a
    // request and its reply even at the lowest baud rate.
    return lastRequest_ ? *lastRequest_ + std::chrono::milliseconds(periodMs_) : TimePoint{};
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
    // A full period after this tick's due time, after the tick itself (a late tick shifts the
    // schedule) and after the last request.
    const auto period = std::chrono::milliseconds(periodMs_);
    due_ = std::max({due_ + period, now + period, EarliestRequest()});
    return std::max(CeilMs(due_ - now), 1u);
}

}  // namespace zuz

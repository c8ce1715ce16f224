/*
 * Counts each request, reply, bad frame and given-back reply in a per-channel slot, times replies
 * against their requests into a ring of latency samples, and keeps reply times for a rate.
 * OnTraffic is the one input and hands replies to NoteReply; Snapshot folds counters, ring and
 * reply times into figures. Begin must come at each connection, since it resets every field.
 */
#include "core/bus_statistics.h"

#include <algorithm>

namespace zuz {

// Assigning a fresh object empties the vectors and restarts the ring at 0 before start_ is set.
void BusStatistics::Begin(TimePoint now) {
    *this = BusStatistics();
    start_ = now;
}

// Any channel outside 0..kMaxChannels-1, the scan's -1 included, shares the extra last slot; e.g.
// -1 and kMaxChannels both map to kMaxChannels.
unsigned BusStatistics::Slot(int channel) {
    return channel >= 0 && channel < int(kMaxChannels) ? unsigned(channel) : kMaxChannels;
}

void BusStatistics::OnTraffic(TrafficKind kind, int channel, TimePoint now) {
    const unsigned slot = Slot(channel);
    switch (kind) {
        // A new request settles the one before: if outstanding_ still holds a channel 0 or above,
        // no reply cleared it, so that channel gets a time-out; a probe's -1 never does.
        case TrafficKind::Request:
            // The request before, still unanswered, has had its chance.
            if (outstanding_ && *outstanding_ >= 0) ++traffic_[Slot(*outstanding_)].timeouts;
            ++traffic_[slot].requests;
            askedAt_[slot] = now;
            outstanding_ = channel;
            lastRequest_ = now;
            break;
        // A given-back reply counts both as a reply and as given back, then goes through NoteReply
        // for latency and rate.
        case TrafficKind::Reply:
        case TrafficKind::GivenBack:
            ++traffic_[slot].replies;
            if (kind == TrafficKind::GivenBack) ++traffic_[slot].givenBack;
            NoteReply(channel, now);
            break;
        case TrafficKind::BadFrame:
            ++traffic_[slot].badFrames;
            break;
        // Dropped traffic changes no figure.
        case TrafficKind::Dropped:
            break;
    }
}

void BusStatistics::NoteReply(int channel, TimePoint now) {
    const unsigned slot = Slot(channel);
    // A scan's new entry answers the probe asked last.
    const std::optional<TimePoint> asked =
        slot == kMaxChannels || !askedAt_[slot] ? lastRequest_ : askedAt_[slot];
    // Timed from the channel's own unanswered request, or from the last request of all when its
    // slot has none or is the shared one.
    if (asked) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - *asked).count();
        if (latencyUs_.size() < kLatencyWindow)
            latencyUs_.push_back(us);
        else
            latencyUs_[latencyNext_] = us;
        // The index advances while the ring fills too, so once it holds kLatencyWindow samples it
        // is back at 0 and the oldest is overwritten next.
        latencyNext_ = (latencyNext_ + 1) % kLatencyWindow;
    }
    askedAt_[slot].reset();
    // Only a reply from the outstanding channel, or a shared-slot reply while a probe is
    // outstanding, stops a time-out being counted at the next request.
    if (outstanding_ == channel || (slot == kMaxChannels && outstanding_ == -1))
        outstanding_.reset();
    // Times older than the window go; the vector is compacted now and then, not at every reply.
    replyTimes_.push_back(now);
    // Old times are skipped by moving the head instead of erasing.
    while (replyTimesHead_ < replyTimes_.size() && replyTimes_[replyTimesHead_] < now - kRateWindow)
        ++replyTimesHead_;
    // The skipped prefix is erased only once more than 4096 have piled up, spreading the erase
    // cost over many replies.
    if (replyTimesHead_ > 4096) {
        replyTimes_.erase(replyTimes_.begin(), replyTimes_.begin() + long(replyTimesHead_));
        replyTimesHead_ = 0;
    }
}

std::optional<std::chrono::microseconds> BusStatistics::SinceLastRequest(TimePoint now) const {
    if (!lastRequest_) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::microseconds>(now - *lastRequest_);
}

namespace {

// Takes the sample at rank fraction*(n-1) rounded to nearest and turns µs into ms; e.g. 5 samples
// at 0.99 give k = int(3.96+0.5) = 4, the largest. The copy is reordered by nth_element; no
// samples give 0.
double PercentileMs(std::vector<std::int64_t> samples, double fraction) {
    if (samples.empty()) return 0;
    const auto k = static_cast<std::size_t>(fraction * double(samples.size() - 1) + 0.5);
    std::nth_element(samples.begin(), samples.begin() + long(k), samples.end());
    return double(samples[k]) / 1000.0;
}

}  // namespace

BusTrafficSnapshot BusStatistics::Snapshot(unsigned channelsInUse, TimePoint now) const {
    BusTrafficSnapshot s;
    // Only the channels in use are listed, but the total sums every slot, the shared one included.
    s.channels.assign(traffic_.begin(),
                      traffic_.begin() + std::min<unsigned>(channelsInUse, kMaxChannels));
    for (const ChannelTraffic& t : traffic_) s.total += t;
    s.latencySamples = latencyUs_.size();
    s.latencyMedianMs = PercentileMs(latencyUs_, 0.5);
    s.latency99Ms = PercentileMs(latencyUs_, 0.99);
    // Counts from the later of the connection's start and kRateWindow ago; e.g. 4 s after Begin
    // with 20 replies gives 20/4 = 5 per second.
    const TimePoint from = std::max(start_, now - kRateWindow);
    const auto count = std::count_if(replyTimes_.begin() + long(replyTimesHead_), replyTimes_.end(),
                                     [from](TimePoint t) { return t >= from; });
    const double seconds = std::chrono::duration<double>(now - from).count();
    // A zero span, with now equal to start_, gives 0 instead of dividing by zero.
    s.readingsPerSecond = seconds > 0 ? double(count) / seconds : 0;
    return s;
}

}  // namespace zuz

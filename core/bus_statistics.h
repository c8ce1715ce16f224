// The bus's health in figures, counted per channel as the traffic happens: requests, replies,
// time-outs, bad frames, late replies given back to the channel they name, reply latency and
// readings per second. The core feeds it (BusCycle's OnTraffic) and hosts read a snapshot
// (MonitorCore::Statistics): the logger's --stats line, the MQTT stats topic, the window.
//
// A request that is still unanswered when the next one goes out counts as a time-out of its
// channel (a scan's probes to empty addresses do not count). The latency of a reply is the time
// from its request to the reply's last byte being read; the median and the 99th percentile are
// taken over the latest kLatencyWindow replies, and readings per second over the replies of the
// latest kRateWindow (or since the start of the connection, when that is shorter), so that the
// figures follow the bus as it is now and the memory stays bounded.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/bus_cycle.h"
#include "protocol/bus_traffic.h"

namespace zuz {

class BusStatistics {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::size_t kLatencyWindow = 1024;
    static constexpr std::chrono::seconds kRateWindow{10};

    // A new connection: everything counts from `now` again.
    void Begin(TimePoint now);
    void OnTraffic(TrafficKind kind, int channel, TimePoint now);
    // The time since the last request, for the trace of a frame arriving now (none before the
    // first request).
    std::optional<std::chrono::microseconds> SinceLastRequest(TimePoint now) const;
    BusTrafficSnapshot Snapshot(unsigned channelsInUse, TimePoint now) const;

private:
    // Channel -1 (a scan's probes) has its own slot at the end.
    static unsigned Slot(int channel);
    void NoteReply(int channel, TimePoint now);

    std::array<ChannelTraffic, kMaxChannels + 1> traffic_{};
    std::array<std::optional<TimePoint>, kMaxChannels + 1> askedAt_{};  // unanswered requests
    std::optional<int> outstanding_;  // the last request's channel
    std::optional<TimePoint> lastRequest_;
    TimePoint start_{};
    std::vector<std::int64_t> latencyUs_;  // a ring of kLatencyWindow
    std::size_t latencyNext_ = 0;
    std::vector<TimePoint> replyTimes_;  // replies within kRateWindow, oldest first
    std::size_t replyTimesHead_ = 0;
};

}  // namespace zuz

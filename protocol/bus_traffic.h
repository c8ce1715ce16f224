// What went over a bus, as facts the bus cycle reports (TrafficKind) and as the figures counted
// from them (core/bus_statistics.h) that the hosts and the publisher show.
#pragma once

#include <cstdint>
#include <vector>

namespace zuz {

enum class TrafficKind {
    Request,    // a request was written; the channel it asks, -1 for a scan's probe
    Reply,      // a checked reply was credited to the channel asked last (or a scan's new entry)
    GivenBack,  // a late read reply went to the channel whose instrument it names
    Dropped,    // a long reply taken for the late answer of the channel asked before (dropped)
    BadFrame,   // a frame failed its checksum while the channel was the one asked last
};

struct ChannelTraffic {
    std::uint64_t requests = 0, replies = 0, timeouts = 0, badFrames = 0, givenBack = 0;
    ChannelTraffic& operator+=(const ChannelTraffic& other) {
        requests += other.requests;
        replies += other.replies;
        timeouts += other.timeouts;
        badFrames += other.badFrames;
        givenBack += other.givenBack;
        return *this;
    }
};

struct BusTrafficSnapshot {
    std::vector<ChannelTraffic> channels;  // the channels in use, channel 0 first
    ChannelTraffic total;                  // every channel's, a scan's probes included
    std::size_t latencySamples = 0;        // replies in the latency window
    double latencyMedianMs = 0;            // 0 without samples
    double latency99Ms = 0;                // the 99th percentile
    double readingsPerSecond = 0;          // replies credited, per second of the rate window
};

}  // namespace zuz

// What the Prometheus endpoint says of one bus: a sink of the bus's readings (each channel's last
// value, its time, stale and overload) plus what the host pulls from its core now and then (the
// bus's figures, the alarms, whether the bus is up, the rows stored). The host's thread writes,
// the endpoint's threads read a copy (Snapshot); one mutex between them, held only to copy.
//
// A channel's value is a number only while it is one: an overload or a stale channel has no
// value, and says so in its own gauges, so that no graph draws the overload mark or an old value.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "prometheus/metric_family.h"
#include "protocol/bus_traffic.h"
#include "reading/channel_sink.h"

namespace zuz::publish {

struct ChannelMetrics {
    bool heard = false;  // an identity or a reading came; before that the channel is not listed
    std::string serial, remark, unit;
    std::optional<double> value;  // the last reading's number; none while overloaded or stale
    std::optional<std::chrono::system_clock::time_point> readAt;  // the last reading's time
    bool overload = false;  // the last reading was the overload mark
    bool stale = false;     // the last reading is old (a silent instrument, a lost port, the end)
    bool alarm = false;     // an alarm is active (pulled from the alarm board)
    bool operator==(const ChannelMetrics&) const = default;
};

struct BusMetricsSnapshot {
    std::string bus;                       // the bus's name, or its port for the command line's
    std::vector<ChannelMetrics> channels;  // channel 1 first; as many as have been heard of
    std::optional<BusTrafficSnapshot> figures;  // none before the first pull
    bool up = false;                            // connected and the port not lost
    std::uint64_t rowsStored = 0;
};

class BusMetrics final : public IChannelSink {
public:
    explicit BusMetrics(std::string bus) { state_.bus = std::move(bus); }

    void OnChannelEvent(const ChannelEvent& event) override;

    // The host's pull, on its own thread: `alarms` one per channel, channel 1 first.
    void SetPulled(const BusTrafficSnapshot& figures, const std::vector<bool>& alarms, bool up,
                   std::uint64_t rowsStored);

    // A copy, for any thread.
    BusMetricsSnapshot Snapshot() const;

private:
    ChannelMetrics& Channel(unsigned channel);

    mutable std::mutex mutex_;
    BusMetricsSnapshot state_;
};

// The metric families of every bus, in the order given, as the endpoint serves them at `now`;
// `started` is the process's start (zuzavadi_start_time_seconds).
std::vector<prometheus::MetricFamily> MetricFamilies(const std::vector<BusMetricsSnapshot>& buses,
                                                     std::chrono::system_clock::time_point now,
                                                     std::chrono::system_clock::time_point started);

}  // namespace zuz::publish

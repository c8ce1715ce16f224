#include "publish/bus_metrics.h"

#include <algorithm>
#include <charconv>

#include "publish/json_text.h"

namespace zuz::publish {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using Seconds = std::chrono::duration<double>;

// The number a panel's value text stands for; none for the overload mark or a blank panel.
std::optional<double> NumberOf(const std::string& valueText) {
    const auto json = JsonNumberFromValueText(valueText);
    if (!json) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(json->data(), json->data() + json->size(), value);
    if (error != std::errc() || end != json->data() + json->size()) return std::nullopt;
    return value;
}

double UnixSeconds(std::chrono::system_clock::time_point at) {
    return Seconds(at.time_since_epoch()).count();
}

// The families by name, each made once, in the order they are first asked for.
class Families {
public:
    void Add(const char* name, const char* help, MetricType type,
             std::vector<ClientMetric::Label> labels, double value) {
        auto it = std::find_if(families_.begin(), families_.end(),
                               [name](const MetricFamily& f) { return f.name == name; });
        if (it == families_.end()) {
            families_.push_back(MetricFamily{name, help, type, {}});
            it = families_.end() - 1;
        }
        ClientMetric metric;
        metric.label = std::move(labels);
        if (type == MetricType::Counter)
            metric.counter.value = value;
        else
            metric.gauge.value = value;
        it->metric.push_back(std::move(metric));
    }
    std::vector<MetricFamily> Take() { return std::move(families_); }

private:
    std::vector<MetricFamily> families_;
};

void AddChannels(Families& out, const BusMetricsSnapshot& bus,
                 std::chrono::system_clock::time_point now) {
    for (std::size_t i = 0; i < bus.channels.size(); ++i) {
        const ChannelMetrics& c = bus.channels[i];
        if (!c.heard) continue;
        const std::vector<ClientMetric::Label> labels = {{"bus", bus.bus},
                                                         {"channel", std::to_string(i + 1)},
                                                         {"serial", c.serial},
                                                         {"remark", c.remark},
                                                         {"unit", c.unit}};
        if (c.value)
            out.Add("zuzavadi_channel_value",
                    "The channel's last reading, in the unit its panel shows; absent while "
                    "overloaded or stale",
                    MetricType::Gauge, labels, *c.value);
        if (c.readAt)
            out.Add("zuzavadi_channel_age_seconds", "Seconds since the channel's last reading",
                    MetricType::Gauge, labels, std::max(0.0, Seconds(now - *c.readAt).count()));
        out.Add("zuzavadi_channel_stale",
                "1 while the channel's last reading is old (its instrument silent, the port lost)",
                MetricType::Gauge, labels, c.stale ? 1 : 0);
        out.Add("zuzavadi_channel_overload", "1 when the channel's last reading was an overload",
                MetricType::Gauge, labels, c.overload ? 1 : 0);
        out.Add("zuzavadi_channel_alarm", "1 while an alarm of the channel is active",
                MetricType::Gauge, labels, c.alarm ? 1 : 0);
    }
}

void AddBus(Families& out, const BusMetricsSnapshot& bus) {
    const std::vector<ClientMetric::Label> labels = {{"bus", bus.bus}};
    out.Add("zuzavadi_bus_up", "1 while the bus is connected and its port not lost",
            MetricType::Gauge, labels, bus.up ? 1 : 0);
    out.Add("zuzavadi_rows_stored_total", "Rows of the recording stored since the start",
            MetricType::Counter, labels, double(bus.rowsStored));
    if (!bus.figures) return;
    const BusTrafficSnapshot& f = *bus.figures;
    out.Add("zuzavadi_bus_requests_total", "Requests sent since the bus's connection",
            MetricType::Counter, labels, double(f.total.requests));
    out.Add("zuzavadi_bus_replies_total", "Replies credited since the bus's connection",
            MetricType::Counter, labels, double(f.total.replies));
    out.Add("zuzavadi_bus_timeouts_total", "Requests left unanswered since the bus's connection",
            MetricType::Counter, labels, double(f.total.timeouts));
    out.Add("zuzavadi_bus_bad_frames_total",
            "Frames that failed their checksum since the bus's connection", MetricType::Counter,
            labels, double(f.total.badFrames));
    out.Add("zuzavadi_bus_given_back_total",
            "Late replies given back to the channel they name since the bus's connection",
            MetricType::Counter, labels, double(f.total.givenBack));
    if (f.latencySamples > 0) {
        out.Add("zuzavadi_bus_latency_median_seconds",
                "Median reply latency over the latest replies", MetricType::Gauge, labels,
                f.latencyMedianMs / 1000);
        out.Add("zuzavadi_bus_latency_p99_seconds",
                "99th percentile of the reply latency over the latest replies", MetricType::Gauge,
                labels, f.latency99Ms / 1000);
    }
    out.Add("zuzavadi_bus_readings_per_second", "Readings per second over the latest seconds",
            MetricType::Gauge, labels, f.readingsPerSecond);
}

}  // namespace

ChannelMetrics& BusMetrics::Channel(unsigned channel) {
    if (state_.channels.size() <= channel) state_.channels.resize(channel + 1);
    return state_.channels[channel];
}

void BusMetrics::OnChannelEvent(const ChannelEvent& event) {
    const ChannelReading& r = event.reading;
    std::lock_guard lock(mutex_);
    ChannelMetrics& c = Channel(event.channel);
    c.heard = true;
    c.serial = r.SerialNoText();
    c.remark = r.Remark();
    c.unit = r.UnitText();
    switch (event.kind) {
        case ChannelEventKind::Identity:
            break;
        case ChannelEventKind::Value:
        case ChannelEventKind::Overload:
            c.overload = event.kind == ChannelEventKind::Overload;
            c.value = c.overload ? std::nullopt : NumberOf(r.ValueText());
            c.readAt = event.time;
            c.stale = false;
            break;
        case ChannelEventKind::Stale:
        case ChannelEventKind::Gap:
            c.value.reset();
            c.stale = true;
            break;
    }
}

void BusMetrics::SetPulled(const BusTrafficSnapshot& figures, const std::vector<bool>& alarms,
                           bool up, std::uint64_t rowsStored) {
    std::lock_guard lock(mutex_);
    state_.figures = figures;
    for (std::size_t i = 0; i < alarms.size() && i < state_.channels.size(); ++i)
        state_.channels[i].alarm = alarms[i];
    state_.up = up;
    state_.rowsStored = rowsStored;
}

BusMetricsSnapshot BusMetrics::Snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::vector<MetricFamily> MetricFamilies(const std::vector<BusMetricsSnapshot>& buses,
                                         std::chrono::system_clock::time_point now,
                                         std::chrono::system_clock::time_point started) {
    Families out;
    out.Add("zuzavadi_start_time_seconds", "When the process started, in seconds since the epoch",
            MetricType::Gauge, {}, UnixSeconds(started));
    for (const BusMetricsSnapshot& bus : buses) AddBus(out, bus);
    for (const BusMetricsSnapshot& bus : buses) AddChannels(out, bus, now);
    return out.Take();
}

}  // namespace zuz::publish

/*
 * Builds the retained JSON for PREFIX/stats by string concatenation: Fixed rounds the rate and
 * latencies, Counts writes one traffic record's five counters, and StatsPayload wraps the totals
 * and one object per channel.
 */
#include "publish/stats_payload.h"

#include <cstdio>

#include "publish/payloads.h"

namespace zuz::publish {
namespace {

std::string Fixed(double value, int decimals) {
    char text[64];
    // Example: Fixed(2.1, 2) gives "2.10"; the rate uses one decimal, the latencies two.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Counts(const ChannelTraffic& t) {
    // Bare pairs without braces, so a caller can wrap them alone or after a channel number.
    return "\"requests\":" + std::to_string(t.requests) +
           ",\"replies\":" + std::to_string(t.replies) +
           ",\"timeouts\":" + std::to_string(t.timeouts) +
           ",\"bad_frames\":" + std::to_string(t.badFrames) +
           ",\"given_back\":" + std::to_string(t.givenBack);
}

}  // namespace

std::string StatsTopic(const std::string& prefix) {
    return prefix + "/stats";
}

std::string StatsPayload(const BusTrafficSnapshot& f, std::chrono::system_clock::time_point when) {
    std::string json = "{\"time\":\"" + IsoTimeWithMs(when) +
                       "\",\"readings_per_second\":" + Fixed(f.readingsPerSecond, 1) +
                       ",\"latency_ms\":{\"median\":" + Fixed(f.latencyMedianMs, 2) +
                       ",\"p99\":" + Fixed(f.latency99Ms, 2) +
                       ",\"samples\":" + std::to_string(f.latencySamples) + "},\"total\":{" +
                       Counts(f.total) + "},\"channels\":[";
    for (std::size_t i = 0; i < f.channels.size(); ++i) {
        // Commas go only between objects; no channels gives "channels":[], and the channel number
        // is the index plus one.
        if (i) json += ',';
        json += "{\"channel\":" + std::to_string(i + 1) + ',' + Counts(f.channels[i]) + '}';
    }
    return json + "]}";
}

}  // namespace zuz::publish

// The bus's figures as consumers read them, retained on PREFIX/stats:
//   {"time":"...","readings_per_second":95.2,"latency_ms":{"median":2.1,"p99":4.0,"samples":1024},
//    "total":{"requests":..,"replies":..,"timeouts":..,"bad_frames":..,"given_back":..},
//    "channels":[{"channel":1,"requests":..,...},...]}
// Counts are since the bus's connection; the latency is over the latest replies and the rate
// over the latest seconds (core/bus_statistics.h).
#pragma once

#include <chrono>
#include <string>

#include "protocol/bus_traffic.h"

namespace zuz::publish {

std::string StatsTopic(const std::string& prefix);
std::string StatsPayload(const BusTrafficSnapshot& figures,
                         std::chrono::system_clock::time_point when);

}  // namespace zuz::publish

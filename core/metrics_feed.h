// What the Prometheus endpoint's bus metrics need from the core besides the readings: the bus's
// figures, each channel's alarm, whether the bus is up and the rows stored. The host pulls them
// now and then (the logger every kMetricsPullMs) on its own thread; the endpoint serves the
// latest pull.
#pragma once

#include "publish/bus_metrics.h"

namespace zuz {

class MonitorCore;

inline constexpr unsigned kMetricsPullMs = 1000;

void PullMetrics(const MonitorCore& core, publish::BusMetrics& metrics);

}  // namespace zuz

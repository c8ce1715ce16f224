/*
 * Copies the core's figures, alarm flags and row count into the bus metrics.
 */
#include "core/metrics_feed.h"

#include "core/monitor_core.h"

namespace zuz {

void PullMetrics(const MonitorCore& core, publish::BusMetrics& metrics) {
    std::vector<bool> alarms(kMaxChannels);
    for (unsigned i = 0; i < kMaxChannels; ++i) alarms[i] = core.Alarm(i).Active();
    // The bus counts as up only while connected and the port is not lost.
    metrics.SetPulled(core.Statistics(), alarms, core.Connected() && !core.PortIsLost(),
                      core.RecordCount());
}

}  // namespace zuz

// For tests and benchmarks only: writes into a MonitorCore's channel records and its bus cycle,
// to set up a state that a scenario on the bus would take long to reach (a remark, a serial
// number, a value to repaint, an address table, a connection without a port, a frame fed in
// byte by byte). The program itself reads them only (MonitorCore::Channels, MonitorCore::Bus).
#pragma once

#include "core/monitor_core.h"

namespace zuz {

class MonitorCoreTestAccess {
public:
    static ChannelReading& Channel(MonitorCore& core, unsigned i) { return core.channels[i]; }
    static std::array<ChannelReading, kMaxChannels>& Channels(MonitorCore& core) {
        return core.channels;
    }
    static BusCycle& Bus(MonitorCore& core) { return core.bus_; }
};

}  // namespace zuz

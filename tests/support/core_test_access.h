// For tests and benchmarks only: writes into a MonitorCore's channel records, to set up a
// state that a scenario on the bus would take long to reach (a remark, a serial number, a
// value to repaint). The program itself reads the records only (MonitorCore::Channels).
#pragma once

#include "core/monitor_core.h"

namespace zuz {

class MonitorCoreTestAccess {
public:
    static ChannelReading& Channel(MonitorCore& core, unsigned i) { return core.channels[i]; }
    static std::array<ChannelReading, kMaxChannels>& Channels(MonitorCore& core) {
        return core.channels;
    }
};

}  // namespace zuz

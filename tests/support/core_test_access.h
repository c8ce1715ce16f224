// For tests and benchmarks only: writes into a MonitorCore's channel records and its bus cycle,
// to set up a state that a scenario on the bus would take long to reach (a remark, a serial
// number, a value to repaint, an address table, a connection without a port, a frame fed in
// byte by byte). The program itself reads them only (MonitorCore::Channels, MonitorCore::Bus).
#pragma once

#include "core/monitor_core.h"

namespace zuz {

class MonitorCoreTestAccess {
public:
    static ChannelReading& Channel(MonitorCore& core, unsigned i) { return core.channels_[i]; }
    static std::array<ChannelReading, kMaxChannels>& Channels(MonitorCore& core) {
        return core.channels_;
    }
    static BusCycle& Bus(MonitorCore& core) { return core.bus_; }
    // Tells the core that the bus cycle has just updated the channel's record with a reply
    // that is a reading of `kind`, as DispatchReply does (every sink hears of it).
    static void Updated(MonitorCore& core, unsigned channel,
                        ChannelEventKind kind = ChannelEventKind::Value) {
        static_cast<IBusCycleHost&>(core).OnChannelEvent(channel, kind);
    }
    // Waits until the recording's file work given so far is done, then counts and says it
    // (MonitorCore::OnRecordingWritten), as the host does when the writer's thread tells it.
    static void FinishRecording(MonitorCore& core) { core.recorder_.FinishWrites(); }
    // A history with contents that a bus would take hours to make.
    static ReadingHistory& History(MonitorCore& core) { return core.history_.History(); }
};

}  // namespace zuz

// Everything one bus needs, as one object: its core (the channels, the scan and poll, the
// recording, the alarms), its sinks, its timers and its files (core/session_config.h). A host
// assembles sessions: it gives each its port and its timers (IMonitorHost), hands each timer
// tick to the sessions (OnTimer: the one it belongs to takes it) and adds the sinks it wants.
// The window and the logger run one session; a program may run several side by side on one
// thread, each with its own index and paths.
//
// Call on the host's one thread only.
#pragma once

#include "core/monitor_core.h"
#include "core/session_config.h"

namespace zuz {

class BusSession {
public:
    BusSession(IMonitorHost& host, const IClock& clock, const SessionConfig& config = {})
        : core_(host, clock, config) {}
    BusSession(const BusSession&) = delete;
    BusSession& operator=(const BusSession&) = delete;

    MonitorCore& Core() { return core_; }
    const MonitorCore& Core() const { return core_; }
    const SessionConfig& Config() const { return core_.Session(); }

    // The bus's figures since the last connect (requests, replies, time-outs, latency ...).
    BusTrafficSnapshot Statistics() const { return core_.Statistics(); }

    // After the core's own (the history, the alarms), in the order added.
    void AddSink(IChannelSink& sink) { core_.AddSink(sink); }
    void RemoveSink(IChannelSink& sink) { core_.RemoveSink(sink); }

    // The host's timer id of the core's timer `local` (TIMER_POLL ...).
    unsigned TimerId(unsigned local) const { return Config().TimerBase() + local; }
    bool OwnsTimer(unsigned hostId) const {
        return hostId >= Config().TimerBase() && hostId < Config().TimerBase() + kSessionTimerSpan;
    }
    // A host's timer has fired: true when it is this session's (and the core has had it).
    bool OnTimer(unsigned hostId) {
        if (!OwnsTimer(hostId)) return false;
        core_.OnTimer(hostId);
        return true;
    }

private:
    MonitorCore core_;
};

}  // namespace zuz

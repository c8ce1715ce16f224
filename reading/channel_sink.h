// Everything that consumes a bus's readings (the reading history, the alarm board, the MQTT
// publisher, the logger's --print lines, a test) is one of these, registered once with the
// core (MonitorCore::AddSink). Sinks are called in the order they were registered, on the
// host's thread, and must not block: one that does slow work queues it for a thread of its own.
#pragma once

#include <chrono>

#include "reading/channel_event.h"

namespace zuz {

// What happened to the bus as a whole, for sinks that keep state across channels.
enum class BusEventKind {
    FindingOver,       // the instruments are known (the scan or the probing has ended)
    RotationComplete,  // every channel in use has had its turn since the last one
    PortLosing,        // the port has gone, before the status line or anything else says so
    PortLost,          // the port has gone; every channel in use has been said stale before
    PortRestored,      // the lost port is open again; finding starts again
    Disconnected,      // the connection has ended; every channel in use has had its Gap before
};

struct BusEvent {
    BusEventKind kind;
    std::chrono::system_clock::time_point time;
    unsigned channelsInUse = 0;  // the instruments found (or the fixed-address channels)
};

class IChannelSink {
public:
    virtual ~IChannelSink() = default;
    virtual void OnChannelEvent(const ChannelEvent& event) = 0;
    virtual void OnBusEvent(const BusEvent& /*event*/) {}
};

}  // namespace zuz

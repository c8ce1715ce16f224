// What happened to one channel, as every consumer of readings hears it. The bus cycle decides
// the kind from the reply it credited (or from a turn without one); the core stamps the time
// from its clock and hands the event to each sink (reading/channel_sink.h). No consumer looks
// at the protocol's bytes.
#pragma once

#include <chrono>
#include <cstdint>

#include "reading/channel_reading.h"

namespace zuz {

enum class ChannelEventKind {
    Identity,  // the instrument said who it is (serial number, flags, range); no reading
    Value,     // a reading
    Overload,  // a reading that is the instrument's overload mark
    Stale,     // the channel's reading has just become old: its instrument went silent, the
               // reading outlived its age limit after a pause, or the port was lost. Once, until
               // the next reading
    Gap,       // the connection ended (Disconnect): the channel's readings stop here, whether
               // it was fresh or stale (reading.Stale() tells)
};

// A reading, overload or not.
constexpr bool IsReading(ChannelEventKind kind) {
    return kind == ChannelEventKind::Value || kind == ChannelEventKind::Overload;
}

// Cheap to make and pass: the record is referred to, not copied. Valid during the call only.
struct ChannelEvent {
    unsigned channel;  // 0-based
    ChannelEventKind kind;
    std::chrono::system_clock::time_point time;  // one instant for every sink
    std::uint8_t address;                        // the instrument's bus address
    const ChannelReading& reading;               // the channel's record after the change
};

}  // namespace zuz

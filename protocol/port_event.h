// What the port tells its owner: bytes arrived, line errors were seen, the port has gone. The
// serial layer turns its notifications into these (serial/serial_events.h); the core acts on
// them. Notifications that come close together are merged on their way, so one event may carry
// several of these at once: each is a field of its own.
#pragma once

#include <optional>

namespace zuz {

// Line errors the driver counted since the last event (real UARTs and most USB adapters keep
// counts; pseudo-terminals keep none).
struct LineErrors {
    bool breakReceived = false;
    bool framing = false;
    bool parity = false;
    bool overrun = false;        // the UART lost a character
    bool inputOverflow = false;  // the driver's input buffer overflowed

    bool Any() const { return breakReceived || framing || parity || overrun || inputOverflow; }
    bool operator==(const LineErrors&) const = default;
};

// Why a port has gone.
enum class PortGoneReason {
    HungUp,  // the device went away (unplugged adapter) or the far end closed (pseudo-terminal)
};

struct PortEvent {
    bool bytesArrived = false;
    LineErrors lineErrors{};
    // Set once, in the last event of a port; only closing it is useful afterwards.
    std::optional<PortGoneReason> gone{};

    bool operator==(const PortEvent&) const = default;
};

// The event of a host that reads at its own moments (a timer tick) rather than on notice.
inline constexpr PortEvent kBytesArrived{.bytesArrived = true};

}  // namespace zuz

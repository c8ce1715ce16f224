// How long a request may take to be handed to the port before the port counts as stalled.
//
// A request is a few bytes; the driver's output buffer takes it at once unless the buffer is
// full, which at our request rate only happens when the port does not send at all (a stalled
// USB adapter, a pseudo-terminal whose far end stopped reading). The limit is the frame's own
// time on the line twice over, plus a margin for the scheduler: short enough that a stalled
// port never holds up the host's one thread, long enough that a port that drains never hits it.
#pragma once

#include <cstddef>

namespace zuz {

inline constexpr long kWriteMarginMs = 20;

// Milliseconds for `bytes` at `baudRate` (8N1: ten bits a byte); a rate of 0 or less (not set
// up yet) counts as 9600, the slowest rate the monitor offers.
long RequestWriteTimeoutMs(std::size_t bytes, long baudRate);

}  // namespace zuz

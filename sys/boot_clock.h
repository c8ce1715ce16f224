// The time since the machine booted, suspended time included (CLOCK_BOOTTIME): a monotonic
// clock that a change of the system's time does not move and that, unlike
// std::chrono::steady_clock on Linux, goes on while a laptop sleeps or a virtual machine is
// paused, so that what aged meanwhile is seen as old.
#pragma once

#include <chrono>

namespace zuz {

// As a steady_clock time point, for code that measures intervals on it; only compare it with
// other values of this function.
std::chrono::steady_clock::time_point BootClockNow();

}  // namespace zuz

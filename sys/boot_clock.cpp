/*
 * Reads CLOCK_BOOTTIME into a steady_clock time point, falling back to steady_clock::now() when
 * that clock cannot be read.
 */
#include "sys/boot_clock.h"

#include <time.h>

namespace zuz {

std::chrono::steady_clock::time_point BootClockNow() {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return std::chrono::steady_clock::now();
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

}  // namespace zuz

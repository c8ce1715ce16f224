#include "cli/systemd_notifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

namespace zuz::cli {

ServiceNotifier SystemdNotifier() {
    ServiceNotifier notifier;
    notifier.notify = [](const char* state) { sd_notify(0, state); };
    std::uint64_t usec = 0;
    // Half the watchdog's time: one late feed on a busy machine is not yet a missed one.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        notifier.watchdogMs = unsigned(std::clamp<std::uint64_t>(usec / 2000, 1, 1u << 30));
    return notifier;
}

}  // namespace zuz::cli

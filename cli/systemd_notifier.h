// The logger's notifications to systemd through libsystemd's sd_notify: only the program links
// libsystemd, the logger's library and its tests do not.
#pragma once

#include "cli/logger.h"

namespace zuz::cli {

// Sends to the socket systemd names in NOTIFY_SOCKET (nothing, harmlessly, when there is none),
// and feeds the watchdog at half of WATCHDOG_USEC when systemd asks for one.
ServiceNotifier SystemdNotifier();

}  // namespace zuz::cli

// A cabinet file: several buses for one logger, in TOML, kept in version control and diffed.
//
//   [process]            folder (where each bus's folder goes; default: the working directory),
//                        duration, format, on-alarm: the run's, as their options
//   [mqtt]               url, ca, auth, discovery, topic: the one broker connection
//                        (--mqtt, --mqtt-ca, --mqtt-auth, --mqtt-discovery, --mqtt-topic)
//   [bus.NAME]           one bus: each key is a logger option without its dashes (port, baud,
//                        channels, fixed, record, interval, rotate, print, summary, reconnect,
//                        give-up-after, alarm = [...], mqtt-topic ...), plus folder (default
//                        NAME under the process's folder) and settings (its Settings.ini),
//                        or addresses = [5, 7, 0] and remarks = ["inlet", ...] in its place
//                        (one entry per channel from the first, 0 or "" for none)
//
// A flag is `true` (or `false`: left out; reconnect = false is --no-reconnect), a repeated
// option an array, numbers are TOML numbers. Each bus's keys go through the command line's own
// parser, so a bus is accepted exactly when its options would be. Relative paths of a bus
// (record, settings) are in its folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/logger_options.h"
#include "cmdline/command_line.h"
#include "core/session_config.h"

namespace zuz::cli {

// Session timer numbers leave room for ten buses below the logger's own timers.
inline constexpr std::size_t kMaxCabinetBuses = 10;

struct CabinetBus {
    std::string name;    // letters, digits, '-' and '_'
    std::string folder;  // where its files go
    LoggerOptions options;
    SessionPaths paths;
    // addresses = [...] and remarks = [...]: in place of its Settings.ini (options'
    // fixedAddresses is set), which is then neither read nor written.
    std::optional<SettingsFields> givenSettings = std::nullopt;
};

struct Cabinet {
    std::string folder;     // [process] folder; "" : the working directory
    LoggerOptions process;  // the run's: duration, format, on-alarm, the MQTT connection
    std::vector<CabinetBus> buses;
};

// The cabinet into `cabinet`, or the refusal as one line to print, "FILE:LINE: reason" (and
// `cabinet` is unchanged). `fileName` names the file in the refusals.
cmdline::Problem ParseCabinet(std::string_view text, const std::string& fileName, Cabinet& cabinet);
// Reads the file (a regular file of at most 1 MiB) and parses it; a file that cannot be read is
// refused in the one line that says why.
cmdline::Problem ReadCabinetFile(const std::string& path, Cabinet& cabinet);

}  // namespace zuz::cli

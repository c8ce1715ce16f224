// What makes one bus session's state its own when a program runs several: the files it keeps
// and the timer identifiers it uses. The defaults are those of a program with one bus: the
// monitor's file names in the working directory and its own timer numbers.
#pragma once

#include <optional>
#include <string>

#include "core/alarm_log.h"
#include "storage/settings_file.h"

namespace zuz {

struct SessionPaths {
    std::string settingsFile = kSettingsFileName;  // fixed addresses, remarks, alarm limits
    std::string alarmLog = kAlarmLogName;  // while nothing records (else beside the recording)
    std::string recordingFolder;  // where automatic recording names go; empty: the working one
};

// A session's timers are the core's own numbers (TIMER_RECORD, TIMER_SCAN ...) plus its base,
// so that the host's timer ids of two sessions never meet. The logger's own timers start at
// 1000: ten sessions fit below them.
inline constexpr unsigned kSessionTimerSpan = 100;

struct SessionConfig {
    unsigned index = 0;  // the session's place among the host's sessions
    SessionPaths paths;
    // Fixed addresses and remarks given in place of paths.settingsFile (a cabinet file's
    // lists): taken as that file would be if it held them (and no alarm limits), and no file is
    // read or written for them. Only the logger gives them; the window's settings dialog and
    // alarm limits work on the file.
    std::optional<SettingsFields> givenSettings = std::nullopt;
    unsigned TimerBase() const { return index * kSessionTimerSpan; }
};

// `name` in `folder` ("" : the name as it is, in the working directory).
std::string InFolder(const std::string& folder, const std::string& name);

}  // namespace zuz

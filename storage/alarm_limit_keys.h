// A channel's alarm limits as extra keys of its section in the settings file:
//
//   [Addr03]
//   Addr=12
//   Info=炉温
//   AlarmLow=20
//   AlarmHigh=850
//   AlarmHyst=5
//   AlarmDelay=10
//
// AlarmLow and AlarmHigh are the limits in the channel's unit as its panel shows values (either
// may be left out or empty: one-sided); AlarmHyst is how far back inside a value must come
// before the alarm clears (absent: 0); AlarmDelay is how many seconds a value must stay outside
// before the alarm rises (absent: 0, decimals to the millisecond). Numbers are plain decimals
// with a point ("850", "-12.5", "1e3"). The address and remark keys never look at these, and
// writing them changes no other byte of the file.
//
// Pure: works on an IniFile in memory; settings_file.h reads and writes the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/alarm_limits.h"
#include "storage/ini_file.h"

namespace zuz {

inline constexpr const char* kAlarmLowKey = "AlarmLow";
inline constexpr const char* kAlarmHighKey = "AlarmHigh";
inline constexpr const char* kAlarmHysteresisKey = "AlarmHyst";
inline constexpr const char* kAlarmDelayKey = "AlarmDelay";

// The longest on-delay a file may ask for: a day.
inline constexpr double kAlarmDelayMaxSeconds = 86400.0;

// A key whose value cannot be taken, as the file has it. `key` names the pair for a low limit
// not below the high one ("AlarmLow>=AlarmHigh").
struct AlarmKeyFault {
    std::string section, key, value;
    bool operator==(const AlarmKeyFault&) const = default;
};

struct AlarmKeysReading {
    AlarmLimits limits;
    std::vector<AlarmKeyFault> faults;
};

// A limit or hysteresis text: a finite decimal number, blanks around it allowed; nullopt for
// anything else ("", "abc", "12,5", "0x10", "inf", "12 V").
std::optional<double> AlarmNumberFromText(std::string_view text);
// The shortest text that reads back as the same number ("850", "-12.5", "0.1").
std::string AlarmNumberText(double value);

// The limits of one section. A key that is absent or empty means "not set"; a value that cannot
// be taken is a fault and is not used (a malformed limit is never taken as 0): a malformed or
// negative hysteresis or on-delay counts as 0, and a low limit not below the high one leaves the
// channel without limits.
AlarmKeysReading AlarmLimitsFromIni(const IniFile& ini, std::string_view section);

// Stores the limits in the section: the keys of set values are set, keys already there for
// values not set are emptied, and keys that are neither there nor needed are not added (a
// channel without limits adds nothing). False when a key could not be set (never for limits of
// finite numbers).
bool SetAlarmLimitsInIni(IniFile& ini, std::string_view section, const AlarmLimits& limits);

}  // namespace zuz

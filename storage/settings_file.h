// The settings file of bus addresses and remarks: twenty sections "Addr01" … "Addr20", each
// with the keys "Addr" (decimal bus address) and "Info" (free remark), and optionally the
// channel's alarm limits (alarm_limit_keys.h). Every procedure reads the file afresh; nothing is
// cached.
//
// The procedures say what happened (read or why not, how many keys were not stored); the
// monitor's core turns that into its status line and message boxes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reading/channel_reading.h"
#include "storage/alarm_limit_keys.h"
#include "storage/ini_file.h"

namespace zuz {

// Relative, so it is resolved against the working directory at every access.
inline constexpr const char* kSettingsFileName = "Settings.ini";
inline constexpr unsigned kSettingsSections = 20;

// "Addr01" … "Addr20" for n = 1 … 20.
std::string SettingsSectionName(unsigned n);

// An "Addr" value as an address-table entry: signed decimal like atoi (leading blanks, an
// optional sign, digits up to the first non-digit; no digits give 0), then the low eight
// bits. "300" gives 44, "-1" gives 255, "abc" gives 0, " 12" gives 12.
std::uint8_t AddressFromText(std::string_view text);

// Whether an "Addr" value fits the address byte: its decimal value, read as AddressFromText
// reads it, is 0 to 255. "300", "256" and "-1" do not; "abc" (0), "" (0) and "12abc" (12) do.
bool AddressTextFits(std::string_view text);

// An "Addr" value that does not fit the address byte (AddressTextFits): its channel's entry
// becomes 0 and the channel is not polled, instead of another instrument's address.
struct AddressKeyFault {
    unsigned channel = 0;  // 1 … 20
    std::string value;     // as the file holds it, UTF-8
    bool operator==(const AddressKeyFault&) const = default;
};

// Fills `addressTable` and the channels' remarks (SetRemark, no repaint) from the file, for
// all twenty sections whatever the channel count; an absent key leaves its target as it was.
// Returns ok when the file was read; otherwise why it could not be, and nothing is changed.
// With `alarms`, the alarm limits of the twenty sections come from the same reading of the file.
// With `addressFaults`, the "Addr" values that do not fit the address byte, in channel order
// (their entries are 0 either way).
struct SettingsAlarmLimits;
IniReadResult LoadFixedAddresses(const std::string& path,
                                 std::array<std::uint8_t, kSettingsSections>& addressTable,
                                 std::array<ChannelReading, kSettingsSections>& channels,
                                 SettingsAlarmLimits* alarms = nullptr,
                                 std::vector<AddressKeyFault>* addressFaults = nullptr);

// The alarm limits of channels 1 … 20 (index n-1), and the keys that could not be taken.
struct SettingsAlarmLimits {
    std::array<AlarmLimits, kSettingsSections> limits{};
    std::vector<AlarmKeyFault> faults;
};
// Reads the limits of all twenty sections. Ok when the file was read; otherwise why not, and
// `alarms` is unchanged.
IniReadResult ReadAlarmLimits(const std::string& path, SettingsAlarmLimits& alarms);

// Stores channel n's limits (1 … 20) in its section (SetAlarmLimitsInIni), creating the file or
// the section when needed; every other byte stays. One read, one write (WriteIniFile). False
// when the file is there but cannot be read, or cannot be written.
bool WriteAlarmLimits(const std::string& path, unsigned n, const AlarmLimits& limits);

// The settings dialog's forty fields: address field n and remark field n at index n-1.
struct SettingsFields {
    std::array<std::string, kSettingsSections> address;
    std::array<std::string, kSettingsSections> remark;
};

// "读出配置": copies every present key into its field as stored (absent keys leave their
// field unchanged). Returns ok when the file was read; otherwise why it could not be, and no
// field changes.
IniReadResult ReadSettingsIntoFields(const std::string& path, SettingsFields& fields);

// As LoadFixedAddresses from a file that "写入配置" wrote with `given` (so it holds no alarm
// limits), without any file: addresses and remarks given another way (a cabinet file's lists)
// are taken exactly as that file's would be. Always ok.
IniReadResult LoadFixedAddresses(const SettingsFields& given,
                                 std::array<std::uint8_t, kSettingsSections>& addressTable,
                                 std::array<ChannelReading, kSettingsSections>& channels,
                                 SettingsAlarmLimits* alarms = nullptr,
                                 std::vector<AddressKeyFault>* addressFaults = nullptr);

// "写入配置": writes all forty fields as typed, in the order Addr01 Addr, Addr01 Info, …
// Addr20 Info, creating the file, sections and keys as needed and keeping every other byte.
// The file is read once and written once, in GB18030 (WriteIniFile). A key whose text cannot
// be a value (a line break) is left out and the others are stored; when the file cannot be
// read or written, no key is. Returns the number of keys not stored (0 to 40).
int WriteSettingsFromFields(const std::string& path, const SettingsFields& fields);

}  // namespace zuz

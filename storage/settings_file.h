// The settings file of bus addresses and remarks: twenty sections "Addr01" … "Addr20", each
// with the keys "Addr" (decimal bus address) and "Info" (free remark). The file holds nothing
// else. Every procedure reads the file afresh; nothing is cached.
//
// Call on the monitor's thread only (the procedures report through its status line and
// message boxes).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/host.h"
#include "reading/channel_reading.h"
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

// Fills `addressTable` and the channels' remarks (SetRemark, no repaint) from the file, for
// all twenty sections whatever the channel count; an absent key leaves its target as it was.
// When the file cannot be read: shows SettingsReadFailureText's text on `status` (and puts it
// into `failureText`, when given), changes nothing and returns false.
bool LoadFixedAddresses(const std::string& path,
                        std::array<std::uint8_t, kSettingsSections>& addressTable,
                        std::array<ChannelReading, kSettingsSections>& channels,
                        IStatusSink& status, std::string* failureText = nullptr);

// What a failed read of the settings file says: "配置文件不存在！" for a file that is missing
// or cannot be opened, "配置文件不是普通文件！" for a folder, FIFO, device or socket in its
// place, "配置文件过大！" for a file beyond kIniFileMaxBytes.
std::string SettingsReadFailureText(IniReadFailure failure);

// The settings dialog's forty fields: address field n and remark field n at index n-1.
struct SettingsFields {
    std::array<std::string, kSettingsSections> address;
    std::array<std::string, kSettingsSections> remark;
};

// "读出配置": copies every present key into its field as stored (absent keys leave their
// field unchanged). A file that cannot be read: message box with SettingsReadFailureText's
// text / "配置信息" (warning) and no field changes.
void ReadSettingsIntoFields(const std::string& path, SettingsFields& fields, IMessageBoxes& boxes);

// "写入配置": writes all forty fields as typed, in the order Addr01 Addr, Addr01 Info, …
// Addr20 Info, creating the file, sections and keys as needed and keeping every other byte.
// The file is read once and written once, in GB18030 (WriteIniFile). A key whose text cannot
// be a value (a line break) is left out and the others are stored; when the file cannot be
// read or written, no key is. Any failure shows "写入配置出错！" / "配置信息" (warning) once;
// when all forty were stored "写入配置成功！" / "配置信息" (information) is shown. Returns the
// number of keys not stored.
int WriteSettingsFromFields(const std::string& path, const SettingsFields& fields,
                            IMessageBoxes& boxes);

}  // namespace zuz

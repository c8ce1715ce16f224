#include "storage/settings_file.h"

#include <algorithm>
#include <cstdio>

namespace zuz {

std::string SettingsSectionName(unsigned n) {
    char name[16];
    std::snprintf(name, sizeof name, "Addr%02u", n);
    return name;
}

namespace {

// An "Addr" value as atoi reads it: leading blanks (those C's isspace knows), an optional
// sign, digits up to the first non-digit. `low` gets the value modulo 2^32 (its low eight bits
// are the same whether the sum wraps or not, so an unsigned sum cannot overflow into undefined
// behaviour); `fits` whether the value itself is 0 to 255.
struct AtoiValue {
    std::uint32_t low = 0;
    bool fits = true;
};
AtoiValue ReadAtoi(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    AtoiValue v;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v.low = v.low * 10u + unsigned(text[i] - '0');
        if (v.low > 255u) v.fits = false;  // once past, every further digit keeps it past
    }
    if (negative && v.low != 0) {
        v.low = 0u - v.low;
        v.fits = false;
    }
    return v;
}

}  // namespace

std::uint8_t AddressFromText(std::string_view text) {
    return static_cast<std::uint8_t>(ReadAtoi(text).low & 0xFFu);
}

bool AddressTextFits(std::string_view text) {
    return ReadAtoi(text).fits;
}

namespace {

// Reads the settings file whole.
IniReadResult ReadSettingsFile(const std::string& path, IniFile& ini) {
    return ReadIniFile(path, ini, nullptr, EncodingRule::Gb18030First);
}

void TakeAlarmLimits(const IniFile& ini, SettingsAlarmLimits& alarms) {
    alarms.faults.clear();
    for (unsigned n = 1; n <= kSettingsSections; ++n) {
        AlarmKeysReading reading = AlarmLimitsFromIni(ini, SettingsSectionName(n));
        alarms.limits[n - 1] = reading.limits;
        alarms.faults.insert(alarms.faults.end(), reading.faults.begin(), reading.faults.end());
    }
}

}  // namespace

namespace {

// The file's entries into the table and the remarks (see LoadFixedAddresses).
void TakeFixedAddresses(const IniFile& ini,
                        std::array<std::uint8_t, kSettingsSections>& addressTable,
                        std::array<ChannelReading, kSettingsSections>& channels,
                        SettingsAlarmLimits* alarms, std::vector<AddressKeyFault>* addressFaults) {
    if (addressFaults) addressFaults->clear();
    for (unsigned n = 1; n <= kSettingsSections; ++n) {
        const std::string section = SettingsSectionName(n);
        if (const auto addr = ini.Value(section, "Addr")) {
            const bool fits = AddressTextFits(*addr);
            // 300 would be 44: another instrument's address. No address at all instead.
            addressTable[n - 1] = fits ? AddressFromText(*addr) : 0;
            if (!fits && addressFaults) addressFaults->push_back({n, *addr});
        }
        if (const auto info = ini.Value(section, "Info")) channels[n - 1].SetRemark(*info);
    }
    if (alarms) TakeAlarmLimits(ini, *alarms);
}

// The forty fields into `ini` as "写入配置" sets them: address n, then remark n. Which keys
// were set (a text with a line break is not).
std::array<bool, 2 * kSettingsSections> SetFields(IniFile& ini, const SettingsFields& fields) {
    std::array<bool, 2 * kSettingsSections> stored{};
    for (unsigned n = 1; n <= kSettingsSections; ++n) {
        const std::string section = SettingsSectionName(n);
        stored[2 * (n - 1)] = ini.SetValue(section, "Addr", fields.address[n - 1]);
        stored[2 * (n - 1) + 1] = ini.SetValue(section, "Info", fields.remark[n - 1]);
    }
    return stored;
}

}  // namespace

IniReadResult LoadFixedAddresses(const std::string& path,
                                 std::array<std::uint8_t, kSettingsSections>& addressTable,
                                 std::array<ChannelReading, kSettingsSections>& channels,
                                 SettingsAlarmLimits* alarms,
                                 std::vector<AddressKeyFault>* addressFaults) {
    IniFile ini;
    if (const IniReadResult read = ReadSettingsFile(path, ini); !read.ok()) return read;
    TakeFixedAddresses(ini, addressTable, channels, alarms, addressFaults);
    return {};
}

IniReadResult LoadFixedAddresses(const SettingsFields& given,
                                 std::array<std::uint8_t, kSettingsSections>& addressTable,
                                 std::array<ChannelReading, kSettingsSections>& channels,
                                 SettingsAlarmLimits* alarms,
                                 std::vector<AddressKeyFault>* addressFaults) {
    // The file "写入配置" would write for these fields, kept in memory and read as the file.
    IniFile ini = IniFile::Parse("", TextEncoding::Gb18030);
    SetFields(ini, given);
    TakeFixedAddresses(ini, addressTable, channels, alarms, addressFaults);
    return {};
}

IniReadResult ReadAlarmLimits(const std::string& path, SettingsAlarmLimits& alarms) {
    IniFile ini;
    if (const IniReadResult read = ReadSettingsFile(path, ini); !read.ok()) return read;
    TakeAlarmLimits(ini, alarms);
    return {};
}

bool WriteAlarmLimits(const std::string& path, unsigned n, const AlarmLimits& limits) {
    if (n < 1 || n > kSettingsSections) return false;
    IniFile ini = IniFile::Parse("", TextEncoding::Gb18030);
    // As the dialog's write: a file that is there but cannot be read is never replaced.
    if (SomethingAt(path) && !ReadSettingsFile(path, ini).ok()) return false;
    return SetAlarmLimitsInIni(ini, SettingsSectionName(n), limits) && WriteIniFile(path, ini).ok();
}

IniReadResult ReadSettingsIntoFields(const std::string& path, SettingsFields& fields) {
    IniFile ini;
    if (const IniReadResult read = ReadSettingsFile(path, ini); !read.ok()) return read;
    for (unsigned n = 1; n <= kSettingsSections; ++n) {
        const std::string section = SettingsSectionName(n);
        if (const auto addr = ini.Value(section, "Addr")) fields.address[n - 1] = *addr;
        if (const auto info = ini.Value(section, "Info")) fields.remark[n - 1] = *info;
    }
    return {};
}

int WriteSettingsFromFields(const std::string& path, const SettingsFields& fields) {
    // One read, forty changes in memory, one write: the file is replaced once, whole, or not.
    IniFile ini = IniFile::Parse("", TextEncoding::Gb18030);
    // A missing file is created; a file that is there but cannot be read is never replaced
    // (that would lose what it holds), so then every key fails.
    const bool usable = !SomethingAt(path) || ReadSettingsFile(path, ini).ok();

    std::array<bool, 2 * kSettingsSections> stored{};
    if (usable) {
        stored = SetFields(ini, fields);
        if (!WriteIniFile(path, ini).ok()) stored.fill(false);
    }
    return static_cast<int>(std::count(stored.begin(), stored.end(), false));
}

}  // namespace zuz

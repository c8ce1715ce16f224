#include "storage/settings_file.h"

#include <algorithm>
#include <cstdio>

namespace zuz {

std::string SettingsSectionName(unsigned n) {
    char name[16];
    std::snprintf(name, sizeof name, "Addr%02u", n);
    return name;
}

std::uint8_t AddressFromText(std::string_view text) {
    std::size_t i = 0;
    // The blanks that C's isspace knows.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Only the low eight bits count, and they are the same whether the sum wraps at 2^32 or
    // not, so an unsigned sum cannot overflow into undefined behaviour.
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + unsigned(text[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<std::uint8_t>(value & 0xFFu);
}

namespace {

// Reads the settings file whole; IniReadFailure::None when it was read.
IniReadFailure ReadSettingsFile(const std::string& path, IniFile& ini) {
    IniReadFailure failure = IniReadFailure::None;
    ReadIniFile(path, ini, nullptr, nullptr, &failure, EncodingRule::Gb18030First);
    return failure;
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

IniReadFailure LoadFixedAddresses(const std::string& path,
                                  std::array<std::uint8_t, kSettingsSections>& addressTable,
                                  std::array<ChannelReading, kSettingsSections>& channels,
                                  SettingsAlarmLimits* alarms) {
    IniFile ini;
    if (const IniReadFailure failure = ReadSettingsFile(path, ini); failure != IniReadFailure::None)
        return failure;
    for (unsigned n = 1; n <= kSettingsSections; ++n) {
        const std::string section = SettingsSectionName(n);
        if (const auto addr = ini.Value(section, "Addr"))
            addressTable[n - 1] = AddressFromText(*addr);
        if (const auto info = ini.Value(section, "Info")) channels[n - 1].SetRemark(*info);
    }
    if (alarms) TakeAlarmLimits(ini, *alarms);
    return IniReadFailure::None;
}

IniReadFailure ReadAlarmLimits(const std::string& path, SettingsAlarmLimits& alarms) {
    IniFile ini;
    if (const IniReadFailure failure = ReadSettingsFile(path, ini); failure != IniReadFailure::None)
        return failure;
    TakeAlarmLimits(ini, alarms);
    return IniReadFailure::None;
}

bool WriteAlarmLimits(const std::string& path, unsigned n, const AlarmLimits& limits) {
    if (n < 1 || n > kSettingsSections) return false;
    IniFile ini = IniFile::Parse("", TextEncoding::Gb18030);
    // As the dialog's write: a file that is there but cannot be read is never replaced.
    if (SomethingAt(path) &&
        !ReadIniFile(path, ini, nullptr, nullptr, nullptr, EncodingRule::Gb18030First))
        return false;
    return SetAlarmLimitsInIni(ini, SettingsSectionName(n), limits) &&
           WriteIniFile(path, ini, nullptr);
}

IniReadFailure ReadSettingsIntoFields(const std::string& path, SettingsFields& fields) {
    IniFile ini;
    if (const IniReadFailure failure = ReadSettingsFile(path, ini); failure != IniReadFailure::None)
        return failure;
    for (unsigned n = 1; n <= kSettingsSections; ++n) {
        const std::string section = SettingsSectionName(n);
        if (const auto addr = ini.Value(section, "Addr")) fields.address[n - 1] = *addr;
        if (const auto info = ini.Value(section, "Info")) fields.remark[n - 1] = *info;
    }
    return IniReadFailure::None;
}

int WriteSettingsFromFields(const std::string& path, const SettingsFields& fields) {
    // One read, forty changes in memory, one write: the file is replaced once, whole, or not.
    IniFile ini = IniFile::Parse("", TextEncoding::Gb18030);
    // A missing file is created; a file that is there but cannot be read is never replaced
    // (that would lose what it holds), so then every key fails.
    const bool usable = !SomethingAt(path) || ReadIniFile(path, ini, nullptr, nullptr, nullptr,
                                                          EncodingRule::Gb18030First);

    std::array<bool, 2 * kSettingsSections> stored{};
    if (usable) {
        for (unsigned n = 1; n <= kSettingsSections; ++n) {
            const std::string section = SettingsSectionName(n);
            stored[2 * (n - 1)] = ini.SetValue(section, "Addr", fields.address[n - 1]);
            stored[2 * (n - 1) + 1] = ini.SetValue(section, "Info", fields.remark[n - 1]);
        }
        if (!WriteIniFile(path, ini, nullptr)) stored.fill(false);
    }
    return static_cast<int>(std::count(stored.begin(), stored.end(), false));
}

}  // namespace zuz

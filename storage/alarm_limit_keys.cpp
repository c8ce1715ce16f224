/*
 * Converts a channel's alarm limits to and from the keys of its settings section. The two number
 * functions parse and print single values. AlarmLimitsFromIni reads the four keys into limits plus
 * a list of faults, and SetAlarmLimitsInIni writes the limits back. A bad key is recorded and
 * reading goes on with the rest.
 */
#include "storage/alarm_limit_keys.h"

#include <charconv>
#include <cmath>

namespace zuz {

std::optional<double> AlarmNumberFromText(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // from_chars takes no '+', and reads "inf" and "nan", which no limit is.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // After one '+' is dropped, a second sign ("++5", "+-5") is refused; otherwise from_chars
        // would take the '-' and read a negative.
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // An end short of the text means trailing words, as in "12 V", which stops after "12".
    // isfinite refuses "inf" and "nan".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string AlarmNumberText(double value) {
    char text[64];
    // to_chars with no format gives the shortest text that parses back to the same double; 64
    // chars holds any of them.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

namespace {

std::string DelayText(std::int64_t ms) {
    // 10500 ms becomes 10.5 and is written "10.5", which AlarmLimitsFromIni turns back into 10500.
    return AlarmNumberText(static_cast<double>(ms) / 1000.0);
}

}  // namespace

AlarmKeysReading AlarmLimitsFromIni(const IniFile& ini, std::string_view section) {
    AlarmKeysReading out;
    const auto fault = [&](const char* key, const std::string& value) {
        out.faults.push_back({std::string(section), key, value});
    };
    // A value given and not a number is a fault; absent or empty is "not set".
    const auto number = [&](const char* key) -> std::optional<double> {
        const auto text = ini.Value(section, key);
        if (!text || text->empty()) return std::nullopt;
        const auto value = AlarmNumberFromText(*text);
        if (!value) fault(key, *text);
        return value;
    };
    out.limits.low = number(kAlarmLowKey);
    out.limits.high = number(kAlarmHighKey);
    if (const auto h = number(kAlarmHysteresisKey)) {
        // A negative value is a fault quoted as the file has it, and hysteresis stays 0.
        if (*h >= 0)
            out.limits.hysteresis = *h;
        else
            fault(kAlarmHysteresisKey, *ini.Value(section, kAlarmHysteresisKey));
    }
    if (const auto d = number(kAlarmDelayKey)) {
        // "2.5" passes the range check and becomes 2500 ms; llround keeps sub-millisecond float
        // error from shaving a millisecond.
        if (*d >= 0 && *d <= kAlarmDelayMaxSeconds)
            out.limits.onDelayMs = std::llround(*d * 1000.0);
        else
            fault(kAlarmDelayKey, *ini.Value(section, kAlarmDelayKey));
    }
    if (out.limits.low && out.limits.high && *out.limits.low >= *out.limits.high) {
        fault("AlarmLow>=AlarmHigh",
              AlarmNumberText(*out.limits.low) + ">=" + AlarmNumberText(*out.limits.high));
        // Hysteresis and delay are dropped too, so the channel ends up unwatched.
        out.limits = {};
    }
    return out;
}

bool SetAlarmLimitsInIni(IniFile& ini, std::string_view section, const AlarmLimits& limits) {
    bool stored = true;
    // A key is written when it has a value or when it is there already (emptied): a channel that
    // never had limits gets no keys.
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value)
            stored &= ini.SetValue(section, key, *value);
        else if (ini.Value(section, key))
            stored &= ini.SetValue(section, key, "");
    };
    const auto text = [](const std::optional<double>& v) -> std::optional<std::string> {
        if (!v) return std::nullopt;
        return AlarmNumberText(*v);
    };
    const bool watched = limits.Watched();
    put(kAlarmLowKey, text(limits.low));
    put(kAlarmHighKey, text(limits.high));
    // Hysteresis and delay are kept only for a watched channel with a positive value; otherwise a
    // key already present is emptied.
    put(kAlarmHysteresisKey, watched && limits.hysteresis > 0
                                 ? std::optional<std::string>(AlarmNumberText(limits.hysteresis))
                                 : std::nullopt);
    put(kAlarmDelayKey, watched && limits.onDelayMs > 0
                            ? std::optional<std::string>(DelayText(limits.onDelayMs))
                            : std::nullopt);
    return stored;
}

}  // namespace zuz

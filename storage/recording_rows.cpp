/*
 * Builds the text of a recording's CSV rows without touching any file: CsvField escapes each
 * field, the header rows hold one bracketed field per channel, and data and gap rows each open
 * with a local-time stamp. LocalTime serves both the stamp and the automatic file name, so both
 * use the same floored second.
 */
#include "storage/recording_rows.h"

#include <cstdio>
#include <ctime>

namespace zuz {

namespace {

// The calendar second that holds `when` (rounding down, also before 1970).
std::tm LocalTime(std::chrono::system_clock::time_point when) {
    // Flooring first makes the second agree with the remainder AppendRowStamp takes, so that
    // remainder is always 0 to 999.
    const std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace

std::string CsvField(std::string_view text) {
    bool quote = false;
    bool nul = false;
    for (const char c : text) {
        // The first pass decides: a comma, quote, CR or LF needs quotes, while a NUL is only
        // stripped. For example, "a\0b" gives ab, and say "hi" gives "say ""hi""".
        quote = quote || c == ',' || c == '"' || c == '\r' || c == '\n';
        nul = nul || c == '\0';
    }
    if (!quote && !nul) return std::string(text);
    std::string field;
    // Two more bytes for the quotes; doubled quotes may still grow the string.
    field.reserve(text.size() + 2);
    if (quote) field += '"';
    for (const char c : text) {
        if (c == '\0') continue;
        if (c == '"') field += '"';
        field += c;
    }
    if (quote) field += '"';
    return field;
}

std::array<std::string, 3> RecordingHeaderRows(std::span<const ChannelReading> channels) {
    // The label plus two empty fields lines the channel columns up under those after a data row's
    // date and time fields.
    std::array<std::string, 3> rows = {"DeviceNo,,", "DeviceInfo,,", "DeviceRange,,"};
    for (const ChannelReading& channel : channels) {
        // The brackets belong to the field: a quoted field is quoted whole.
        rows[0] += CsvField("[" + channel.GetSerialNoText() + "]") + ",";
        rows[1] += CsvField("[" + channel.GetRemark() + "]") + ",";
        rows[2] += CsvField("[" + channel.GetRangeText() + "]") + ",";
    }
    for (std::string& row : rows) row += "\r\n";
    return rows;
}

namespace {

void AppendRowStamp(std::string& row, std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const std::tm local = LocalTime(when);
    // For example, 12:00:05.250 gives 250.
    const auto milli =
        static_cast<unsigned>(duration_cast<milliseconds>(when - floor<seconds>(when)).count());
    char stamp[64];
    const int n = std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u,%02u:%02u:%02u:%03u,",
                                unsigned(local.tm_year + 1900), unsigned(local.tm_mon + 1),
                                unsigned(local.tm_mday), unsigned(local.tm_hour),
                                unsigned(local.tm_min), unsigned(local.tm_sec), milli);
    row.append(stamp, static_cast<std::size_t>(n));
}

}  // namespace

void AppendRecordingDataRow(std::string& row, std::chrono::system_clock::time_point when,
                            std::span<const ChannelReading> channels) {
    AppendRowStamp(row, when);
    for (const ChannelReading& channel : channels) {
        // A stale reading is old: the field stays empty rather than repeat it as if it were new.
        // A placeholder ("----", never read) is no reading and is written as it is.
        if (!channel.Stale() || !channel.HasReading()) row += CsvField(channel.ValueText());
        row += ',';
    }
    row += "\r\n";
}

void AppendRecordingGapRow(std::string& row, std::chrono::system_clock::time_point when,
                           std::size_t channelCount) {
    AppendRowStamp(row, when);
    // One comma per channel, so the row has a data row's columns, all empty.
    row.append(channelCount, ',');
    row += "\r\n";
}

std::string AutomaticRecordingName(std::chrono::system_clock::time_point when) {
    const std::tm local = LocalTime(when);
    char stem[32];
    // The stem is 20 characters for a four-digit year; strftime gives 0 when it does not fit,
    // leaving only ".csv".
    const std::size_t n = std::strftime(stem, sizeof stem, "Sample%Y%m%d%H%M%S", &local);
    return std::string(stem, n) + ".csv";
}

}  // namespace zuz

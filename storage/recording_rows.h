// The rows of a recording as texts: the three header rows, the time-stamped data rows and the
// automatic file name. Pure: no file is touched here (recording_file.h stores the rows).
#pragma once

#include <array>
#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "reading/channel_reading.h"

namespace zuz {

// One field of a row as a CSV reader takes it back: a text holding a comma, a double quote, CR
// or LF is put in double quotes with its quotes doubled; NUL bytes are dropped; any other
// text stays as it is.
std::string CsvField(std::string_view text);

// The three header rows, CR LF each: "DeviceNo,,[serial],…", "DeviceInfo,,[remark],…",
// "DeviceRange,,[range],…", one bracketed field per channel (brackets inside the quotes when
// the field needs quoting).
std::array<std::string, 3> RecordingHeaderRows(std::span<const ChannelReading> channels);

// "YYYY-mm-dd,HH:MM:SS:mmm," in local time, then every channel's value text and ",", then
// CR LF; the field of a stale channel that has a reading is empty. Appends to `row` (so a
// caller can reuse one buffer).
void AppendRecordingDataRow(std::string& row, std::chrono::system_clock::time_point when,
                            std::span<const ChannelReading> channels);

// The gap mark: the time stamp as in a data row and an empty field for every channel. Written
// when the port is lost, so that a chart or a reader sees where the data stop (empty cells, NaN
// in pandas) instead of a line drawn straight across the missing time.
void AppendRecordingGapRow(std::string& row, std::chrono::system_clock::time_point when,
                           std::size_t channelCount);

// "Sample%Y%m%d%H%M%S.csv" of the local time `when`, without a folder. A recording started with
// RecordingStart::AutomaticName takes the first of it, "…-2.csv", "…-3.csv" … that is free.
std::string AutomaticRecordingName(std::chrono::system_clock::time_point when);

}  // namespace zuz

// An earlier recording read back, as its writer (recording_rows.h) makes it: GB18030 text, three
// header rows (serial number, remark, range per channel, each in brackets), then one row per
// time stamp with every channel's value text. Pure: text in, channels and rows out, no file.
//
// The text may arrive in pieces of any size (a large file is read in chunks), and a record ends
// at a line feed outside double quotes (a remark may hold a quoted line break). The last line
// of a file without its line end may have been cut anywhere (a copy still running, a power
// cut): it is dropped and counted, never read as a shorter value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zuz {

// A channel as the header names it (UTF-8, without the brackets), and its unit from the range.
struct RecordedChannel {
    std::string serial, remark, range, unit;
};

// What a field of a data row says.
enum class RecordedKind : std::uint8_t {
    Value,        // a reading
    Overload,     // "OVLD"
    Empty,        // no current value: the channel was stale, or a gap mark (port lost)
    Placeholder,  // "----": the channel never had a reading
    Invalid,      // anything else (a damaged file)
};

struct RecordedField {
    RecordedKind kind = RecordedKind::Empty;
    double value = 0.0;  // Value only
};

// One data row: its local time stamp as milliseconds since the epoch, and one field per channel
// of the header (missing fields are Empty; fields beyond the header's channels are dropped).
struct RecordedRow {
    std::int64_t atMs = 0;
    std::vector<RecordedField> fields;
    bool gapMark = false;  // every field empty: the port was lost at this time
};

// The unit of a range text as the panel shows it ("20mV" -> "mV", "100℃" -> "℃"); empty when
// the range table has no such range.
std::string UnitOfRange(std::string_view range);

// "YYYY-mm-dd" and "HH:MM:SS:mmm" in local time to milliseconds since the epoch; false when
// either is not such a text.
bool ParseRecordingStamp(std::string_view date, std::string_view time, std::int64_t* atMs);

class RecordingReader {
public:
    using RowSink = std::function<void(const RecordedRow&)>;
    // Data rows go to `onRow` as they are read, so that a large file is never held whole.
    explicit RecordingReader(RowSink onRow) : onRow_(std::move(onRow)) {}

    // The next piece of the file.
    void Feed(std::string_view bytes);
    // The end of the file: a last line without its line end is dropped (counted as cut).
    void Finish();

    // The header's channels; known once the three header rows have been read.
    const std::vector<RecordedChannel>& Channels() const { return channels_; }
    bool HeaderComplete() const { return headerRows_ == 3; }
    std::uint64_t RowsRead() const { return rowsRead_; }
    // Lines that were not a header or data row (no time stamp), and fields that were no value.
    std::uint64_t LinesSkipped() const { return linesSkipped_; }
    std::uint64_t FieldsInvalid() const { return fieldsInvalid_; }
    bool LastLineCut() const { return lastLineCut_; }

private:
    void TakeRecord(std::string_view record);
    void TakeHeaderRow(const std::vector<std::string>& fields);
    void TakeDataRow(const std::vector<std::string>& fields);

    RowSink onRow_;
    std::string pending_;  // the start of a record whose end has not arrived
    bool pendingQuoted_ = false;
    std::size_t pendingScanned_ = 0;  // bytes of pending_ already looked at for the line end
    std::vector<RecordedChannel> channels_;
    int headerRows_ = 0;
    std::uint64_t rowsRead_ = 0, linesSkipped_ = 0, fieldsInvalid_ = 0;
    bool lastLineCut_ = false;
    std::vector<std::string> fields_;  // reused for every record
    RecordedRow row_;                  // reused for every row
};

}  // namespace zuz

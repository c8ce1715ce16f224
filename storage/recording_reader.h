// An earlier recording read back, as its writer (recording_rows.h) makes it: GB18030 text, three
// header rows (serial number, remark, range per channel, each in brackets), then one row per
// time stamp with every channel's value text. A trend window's CSV export reads back too: a
// header row "时间,NAME (UNIT),…" and rows "YYYY-mm-dd HH:MM:SS.mmm,value,…", one channel per
// column. Pure: text in, channels and rows out, no file.
//
// The text may arrive in pieces of any size (a large file is read in chunks). A record ends at
// the line's end: the writer puts a line break inside a field (quoted) only in a header row, so
// only there does a quoted field go on over a line feed, and only while the lines it takes do
// not begin like a row of their own. Elsewhere a quote that does not close on its line ends its
// field there, and the row counts as damaged. The last line of a file without its line end may
// have been cut anywhere (a copy still running, a power cut): it is dropped and counted, never
// read as a shorter value.
//
// What the reader holds is bounded whatever the file holds: a line longer than kMaxRecordBytes
// is skipped, and columns beyond kMaxRecordedChannels are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zuz {

// Longer lines are none of the writer's (twenty channels make a few hundred bytes): skipped.
inline constexpr std::size_t kMaxRecordBytes = std::size_t(1) << 20;
// Channels of a file beyond these are dropped: twenty channels, or a trend export of twenty
// with three columns each, fit.
inline constexpr std::size_t kMaxRecordedChannels = 64;

// A channel as the header names it (UTF-8, without the brackets), and its unit from the range
// (an export's column: its name as the remark, the unit from the name).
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
// The same for an export's "YYYY-mm-dd HH:MM:SS.mmm".
bool ParseExportStamp(std::string_view stamp, std::int64_t* atMs);

class RecordingReader {
public:
    using RowSink = std::function<void(const RecordedRow&)>;
    // Data rows go to `onRow` as they are read, so that a large file is never held whole. With
    // `values` false the rows carry their time stamps only (no fields), for a quick look at the
    // times.
    explicit RecordingReader(RowSink onRow, bool values = true);

    // The next piece of the file.
    void Feed(std::string_view bytes);
    // The end of the file: a last line without its line end is dropped (counted as cut).
    void Finish();

    // The header's channels; known once the three header rows have been read.
    const std::vector<RecordedChannel>& Channels() const { return channels_; }
    bool HeaderComplete() const { return headerRows_ == 3; }
    std::uint64_t RowsRead() const { return rowsRead_; }
    // Lines that were not a header or data row (no time stamp, or too long), and fields that
    // were no value.
    std::uint64_t LinesSkipped() const { return linesSkipped_; }
    std::uint64_t FieldsInvalid() const { return fieldsInvalid_; }
    // Rows (header or data) with a quote that did not close on their line.
    std::uint64_t RowsDamaged() const { return rowsDamaged_; }
    bool LastLineCut() const { return lastLineCut_; }
    // The bytes the reader holds for the record it is in (bounded, see kMaxRecordBytes).
    std::size_t HeldBytes() const;

private:
    enum class FieldState : std::uint8_t { Start, Plain, Quoted, QuoteSeen };

    void Consume(std::string_view bytes);
    void OnLineFeed();
    void Put(char c);
    void NewField();
    void EndRecord();
    void ResetRecord();
    // A header row's quoted field went on over a line that begins like a row, or never closed:
    // the record is read again with its first line feed ending it.
    void Replay();
    // The fields from `first` on that name channels (without the row's closing comma).
    std::size_t ColumnsAfter(std::size_t first) const;
    void TakeHeaderRow();
    void TakeExportHeader();
    void TakeDataRow();

    RowSink onRow_;
    bool values_ = true;
    // The record being read: its fields so far (strings reused from record to record).
    std::vector<std::string> fields_;
    std::size_t fieldCount_ =
        1;  // fields_[0, fieldCount_) belong to this record (at most kMaxFields are kept)
    std::size_t recordBytes_ = 0;
    std::size_t cutField_ = SIZE_MAX;  // the field a quote not closed by the line's end cut
    FieldState state_ = FieldState::Start;
    bool skipToLineEnd_ = false;  // an overlong line: dropped up to its end
    // A header row keeps its bytes, so that it can be read again (Replay).
    bool headerRow_ = false;
    std::string headerBytes_;
    bool continued_ = false;      // a quoted header field went on over a line feed
    std::size_t lineStart_ = 0;   // in headerBytes_: where its latest line begins
    bool lineChecked_ = true;     // that line has been checked for the start of a row
    bool endAtLineFeed_ = false;  // replaying: the first line feed ends the record

    std::vector<RecordedChannel> channels_;
    int headerRows_ = 0;
    std::uint64_t rowsRead_ = 0, linesSkipped_ = 0, fieldsInvalid_ = 0, rowsDamaged_ = 0;
    bool lastLineCut_ = false;
    RecordedRow row_;  // reused for every row
};

}  // namespace zuz

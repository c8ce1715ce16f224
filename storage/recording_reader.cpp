#include "storage/recording_reader.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "reading/range_table.h"
#include "storage/text_encoding.h"

namespace zuz {

namespace {

// The writer's header labels, and the export's first column ("时间" in GB18030).
constexpr std::string_view kHeaderLabels[] = {"DeviceNo", "DeviceInfo", "DeviceRange"};
constexpr std::string_view kExportTimeLabel = "\xCA\xB1\xBC\xE4";

// Fields of a record beyond the channels' and the time stamp's are dropped.
constexpr std::size_t kMaxFields = kMaxRecordedChannels + 2;
// A field string that grew larger than this is given back after its record, so that one long
// record does not leave every field holding its size.
constexpr std::size_t kKeptFieldCapacity = 4096;

bool IsDeviceLabel(std::string_view field) {
    for (std::string_view label : kHeaderLabels)
        if (field == label) return true;
    return false;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a line (its first bytes, up to 12) begins the way a header or data row of the writer
// or of an export does: a line of a remark that does not look like that may belong to it.
bool LooksLikeRowStart(std::string_view line) {
    if (line.size() >= 11 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
        IsDigit(line[3]) && line[4] == '-' && IsDigit(line[5]) && IsDigit(line[6]) &&
        line[7] == '-' && IsDigit(line[8]) && IsDigit(line[9]) &&
        (line[10] == ',' || line[10] == ' '))
        return true;
    for (std::string_view label : kHeaderLabels)
        if (line.size() > label.size() && line.starts_with(label) && line[label.size()] == ',')
            return true;
    return line.size() > kExportTimeLabel.size() && line.starts_with(kExportTimeLabel) &&
           line[kExportTimeLabel.size()] == ',';
}
constexpr std::size_t kRowStartBytes = 12;

// A header field without its brackets, as UTF-8.
std::string HeaderText(std::string_view field) {
    if (field.size() >= 2 && field.front() == '[' && field.back() == ']')
        field = field.substr(1, field.size() - 2);
    return Gb18030ToUtf8(field);
}

bool AllDashes(std::string_view text) {
    return text.size() >= 2 && text.find_first_not_of('-') == std::string_view::npos;
}

RecordedField ParseField(std::string_view text) {
    if (text.empty()) return {RecordedKind::Empty, 0.0};
    if (text == "OVLD") return {RecordedKind::Overload, 0.0};
    if (AllDashes(text)) return {RecordedKind::Placeholder, 0.0};
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // No reading is "nan" or "inf": a file that says so is damaged.
    if (error != std::errc() || at != end || !std::isfinite(value))
        return {RecordedKind::Invalid, 0.0};
    return {RecordedKind::Value, value};
}

// Digits at `text[from, from + count)` as a number; false when any is not a digit.
bool Digits(std::string_view text, std::size_t from, std::size_t count, int* out) {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        n = n * 10 + (text[i] - '0');
    }
    *out = n;
    return true;
}

}  // namespace

std::string UnitOfRange(std::string_view range) {
    for (const RangeRow& row : AllRanges())
        if (!row.range.empty() && row.range == range) return std::string(row.unit);
    return {};
}

namespace {

// "2026-12-12" and "18:31:07:412" (or "18:31:07.412" with `milliSeparator` '.').
bool ParseStamp(std::string_view date, std::string_view time, char milliSeparator,
                std::int64_t* atMs) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
    if (time.size() != 12 || time[2] != ':' || time[5] != ':' || time[8] != milliSeparator)
        return false;
    int year, month, day, hour, minute, second, milli;
    if (!Digits(date, 0, 4, &year) || !Digits(date, 5, 2, &month) || !Digits(date, 8, 2, &day) ||
        !Digits(time, 0, 2, &hour) || !Digits(time, 3, 2, &minute) ||
        !Digits(time, 6, 2, &second) || !Digits(time, 9, 3, &milli))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    // Rows come a minute after another at most apart, mostly: mktime (which consults the time
    // zone's rules) once a minute, not once a row.
    struct MinuteStart {
        int year = -1, month = 0, day = 0, hour = 0, minute = 0;
        std::time_t at = 0;
    };
    thread_local MinuteStart last;
    if (year != last.year || month != last.month || day != last.day || hour != last.hour ||
        minute != last.minute) {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_isdst = -1;  // as the clock said then
        const std::time_t t = std::mktime(&local);
        // A minute's start is a whole minute in every time zone: -1 is mktime's failure.
        if (t == std::time_t(-1)) return false;
        last = {year, month, day, hour, minute, t};
    }
    *atMs = (std::int64_t(last.at) + second) * 1000 + milli;
    return true;
}

}  // namespace

bool ParseRecordingStamp(std::string_view date, std::string_view time, std::int64_t* atMs) {
    return ParseStamp(date, time, ':', atMs);
}

bool ParseExportStamp(std::string_view stamp, std::int64_t* atMs) {
    // "2026-12-12 18:31:07.412"
    if (stamp.size() != 23 || stamp[10] != ' ') return false;
    return ParseStamp(stamp.substr(0, 10), stamp.substr(11), '.', atMs);
}

RecordingReader::RecordingReader(RowSink onRow, bool values)
    : onRow_(std::move(onRow)), values_(values), fields_(1) {}

std::size_t RecordingReader::HeldBytes() const {
    std::size_t bytes = headerBytes_.capacity();
    for (const std::string& f : fields_) bytes += f.capacity();
    return bytes;
}

void RecordingReader::Feed(std::string_view bytes) {
    Consume(bytes);
}

void RecordingReader::Consume(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (skipToLineEnd_) {
            const std::size_t lf = bytes.find('\n', i);
            if (lf == std::string_view::npos) return;
            i = lf;
            skipToLineEnd_ = false;
            ++linesSkipped_;
            continue;
        }
        const char c = bytes[i];
        if (c == '\n') {
            OnLineFeed();
            continue;
        }
        // The bulk of a data row: a run of ordinary bytes of a field goes in at once.
        if (!headerRow_ && (state_ == FieldState::Plain || state_ == FieldState::Quoted) &&
            recordBytes_ < kMaxRecordBytes) {
            const char stop = state_ == FieldState::Plain ? ',' : '"';
            const std::size_t most = std::min(bytes.size(), i + (kMaxRecordBytes - recordBytes_));
            std::size_t end = i;
            while (end < most && bytes[end] != stop && bytes[end] != '\n') ++end;
            if (end > i) {
                if (fieldCount_ <= kMaxFields) fields_[fieldCount_ - 1].append(bytes, i, end - i);
                recordBytes_ += end - i;
                i = end - 1;
                continue;
            }
        }
        if (headerRow_) {
            headerBytes_ += c;
            if (!lineChecked_ && headerBytes_.size() - lineStart_ >= kRowStartBytes) {
                lineChecked_ = true;
                if (LooksLikeRowStart(std::string_view(headerBytes_).substr(lineStart_))) {
                    Replay();
                    continue;
                }
            }
        }
        if (++recordBytes_ > kMaxRecordBytes) {
            if (continued_) {
                Replay();
            } else {
                ResetRecord();
                skipToLineEnd_ = true;
            }
            continue;
        }
        switch (state_) {
            case FieldState::Start:
                if (c == '"') {
                    state_ = FieldState::Quoted;
                } else if (c == ',') {
                    NewField();
                } else {
                    Put(c);
                    state_ = FieldState::Plain;
                }
                break;
            case FieldState::Plain:
                if (c == ',') {
                    NewField();
                } else {
                    Put(c);
                }
                break;
            case FieldState::Quoted:
                if (c == '"')
                    state_ = FieldState::QuoteSeen;
                else
                    Put(c);
                break;
            case FieldState::QuoteSeen:
                if (c == '"') {  // a doubled quote
                    Put(c);
                    state_ = FieldState::Quoted;
                } else if (c == ',') {
                    NewField();
                } else {  // text after the closing quote: taken as it is
                    Put(c);
                    state_ = FieldState::Plain;
                }
                break;
        }
    }
}

void RecordingReader::Put(char c) {
    if (fieldCount_ <= kMaxFields) fields_[fieldCount_ - 1] += c;
}

void RecordingReader::NewField() {
    state_ = FieldState::Start;
    if (fieldCount_ == 1) {
        // The first field tells a header row, whose bytes are kept for a Replay.
        headerRow_ = IsDeviceLabel(fields_[0]) || fields_[0] == kExportTimeLabel;
        if (headerRow_) headerBytes_ = fields_[0] + ',';
    }
    ++fieldCount_;
    if (fieldCount_ > kMaxFields) return;  // dropped: its bytes go nowhere
    if (fields_.size() < fieldCount_)
        fields_.emplace_back();
    else
        fields_[fieldCount_ - 1].clear();
}

void RecordingReader::OnLineFeed() {
    if (state_ == FieldState::Quoted && headerRow_ && !endAtLineFeed_ &&
        recordBytes_ < kMaxRecordBytes) {
        // A quoted line break in a header row (a remark may hold one).
        headerBytes_ += '\n';
        if (continued_ && !lineChecked_ &&
            LooksLikeRowStart(std::string_view(headerBytes_).substr(lineStart_))) {
            Replay();
            return;
        }
        ++recordBytes_;
        Put('\n');
        continued_ = true;
        lineStart_ = headerBytes_.size();
        lineChecked_ = false;
        return;
    }
    if (continued_ && !lineChecked_ &&
        LooksLikeRowStart(std::string_view(headerBytes_).substr(lineStart_))) {
        headerBytes_ += '\n';
        Replay();
        return;
    }
    EndRecord();
}

void RecordingReader::Replay() {
    std::string bytes = std::move(headerBytes_);
    ResetRecord();
    // The header row ends at its first line feed this time. Only its first line can be a row
    // of the writer's: every later line was checked not to begin like one, so the replay holds
    // no header row that could go on (and replay) again, but for its last, unfinished line,
    // which continues with the bytes after it.
    endAtLineFeed_ = true;
    Consume(bytes);
}

void RecordingReader::ResetRecord() {
    for (std::size_t i = 0; i < std::min(fieldCount_, fields_.size()); ++i) {
        if (fields_[i].capacity() > kKeptFieldCapacity)
            std::string().swap(fields_[i]);
        else
            fields_[i].clear();
    }
    fieldCount_ = 1;
    recordBytes_ = 0;
    cutField_ = SIZE_MAX;
    state_ = FieldState::Start;
    headerRow_ = false;
    if (headerBytes_.capacity() > kKeptFieldCapacity)
        std::string().swap(headerBytes_);
    else
        headerBytes_.clear();
    continued_ = false;
    lineStart_ = 0;
    lineChecked_ = true;
}

void RecordingReader::Finish() {
    // A header row's quote that never closed: the row ends at its own line.
    if (continued_) Replay();
    if (skipToLineEnd_) {
        skipToLineEnd_ = false;
        ++linesSkipped_;
    } else if (recordBytes_ > 0) {
        lastLineCut_ = true;
    }
    endAtLineFeed_ = false;
    ResetRecord();
}

void RecordingReader::EndRecord() {
    // A quote that the line's end left open ends its field there: the line is damaged.
    if (state_ == FieldState::Quoted) cutField_ = std::min(cutField_, fieldCount_ - 1);
    if (fieldCount_ <= kMaxFields) {
        std::string& last = fields_[fieldCount_ - 1];
        if (!last.empty() && last.back() == '\r') last.pop_back();
    }
    endAtLineFeed_ = false;
    if (fieldCount_ == 1 && fields_[0].empty() && cutField_ == SIZE_MAX) {
        ResetRecord();  // an empty line
        return;
    }
    if (IsDeviceLabel(fields_[0]))
        TakeHeaderRow();
    else if (fields_[0] == kExportTimeLabel && fieldCount_ > 1)
        TakeExportHeader();
    else
        TakeDataRow();
    ResetRecord();
}

std::size_t RecordingReader::ColumnsAfter(std::size_t first) const {
    if (fieldCount_ <= first) return 0;
    std::size_t count = std::min(fieldCount_, kMaxFields) - first;
    // The row's closing comma leaves an empty last field (unless fields were dropped after it).
    if (count > 0 && fieldCount_ <= kMaxFields && fields_[fieldCount_ - 1].empty() &&
        cutField_ != fieldCount_ - 1)
        --count;
    return std::min(count, kMaxRecordedChannels);
}

void RecordingReader::TakeHeaderRow() {
    // "Name,," then one field per channel and the row's closing comma (an empty last field).
    if (cutField_ != SIZE_MAX) ++rowsDamaged_;
    const std::size_t count = ColumnsAfter(2);
    if (channels_.size() < count) channels_.resize(count);
    const std::string_view label = fields_[0];
    for (std::size_t i = 0; i < count; ++i) {
        std::string text = HeaderText(fields_[2 + i]);
        RecordedChannel& c = channels_[i];
        if (label == "DeviceNo") {
            c.serial = std::move(text);
        } else if (label == "DeviceInfo") {
            c.remark = std::move(text);
        } else {
            c.unit = UnitOfRange(text);
            c.range = std::move(text);
        }
    }
    if (headerRows_ < 3) ++headerRows_;
}

void RecordingReader::TakeExportHeader() {
    // "时间,NAME (UNIT),…": each column is a channel of its own.
    if (cutField_ != SIZE_MAX) ++rowsDamaged_;
    const std::size_t count = ColumnsAfter(1);
    channels_.assign(count, RecordedChannel{});
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = Gb18030ToUtf8(fields_[1 + i]);
        RecordedChannel& c = channels_[i];
        const std::size_t open = name.rfind(" (");
        if (!name.empty() && name.back() == ')' && open != std::string::npos) {
            c.unit = name.substr(open + 2, name.size() - open - 3);
            name.resize(open);
        }
        c.remark = std::move(name);
    }
    headerRows_ = 3;
}

void RecordingReader::TakeDataRow() {
    std::size_t first = 0;
    if (fieldCount_ >= 2 && cutField_ > 1 &&
        ParseRecordingStamp(fields_[0], fields_[1], &row_.atMs))
        first = 2;
    else if (cutField_ > 0 && ParseExportStamp(fields_[0], &row_.atMs))
        first = 1;
    if (first == 0) {
        ++linesSkipped_;
        return;
    }
    if (cutField_ != SIZE_MAX) ++rowsDamaged_;
    const std::size_t given = ColumnsAfter(first);
    // A file without its header rows: the first data row tells the channel count.
    if (channels_.empty()) channels_.resize(given);
    ++rowsRead_;
    row_.fields.clear();
    row_.gapMark = false;
    if (values_) {
        row_.fields.assign(channels_.size(), RecordedField{});
        row_.gapMark = true;
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            RecordedField& f = row_.fields[i];
            // From a field that a quote cut on: nothing the row says can be trusted.
            if (first + i >= cutField_)
                f = {RecordedKind::Invalid, 0.0};
            else if (i < given)
                f = ParseField(fields_[first + i]);
            if (f.kind == RecordedKind::Invalid) ++fieldsInvalid_;
            if (f.kind != RecordedKind::Empty) row_.gapMark = false;
        }
    }
    if (onRow_) onRow_(row_);
}

}  // namespace zuz

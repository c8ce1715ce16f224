#include "storage/recording_reader.h"

#include <charconv>
#include <ctime>

#include "reading/range_table.h"
#include "storage/text_encoding.h"

namespace zuz {

namespace {

// The fields of one record as a CSV reader takes them: quoted fields with doubled quotes.
// GB18030's trailing bytes are all 0x40 or above, so a quote, comma or line break byte is
// always the character itself.
void SplitCsv(std::string_view record, std::vector<std::string>& fields) {
    fields.assign(1, std::string());
    bool quoted = false;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const char c = record[i];
        if (quoted) {
            if (c == '"' && i + 1 < record.size() && record[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
}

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
    if (error != std::errc() || at != end) return {RecordedKind::Invalid, 0.0};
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

bool ParseRecordingStamp(std::string_view date, std::string_view time, std::int64_t* atMs) {
    // "2026-12-12" and "18:31:07:412"
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
    if (time.size() != 12 || time[2] != ':' || time[5] != ':' || time[8] != ':') return false;
    int year, month, day, hour, minute, second, milli;
    if (!Digits(date, 0, 4, &year) || !Digits(date, 5, 2, &month) || !Digits(date, 8, 2, &day) ||
        !Digits(time, 0, 2, &hour) || !Digits(time, 3, 2, &minute) ||
        !Digits(time, 6, 2, &second) || !Digits(time, 9, 3, &milli))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // as the clock said then
    const std::time_t t = std::mktime(&local);
    if (t == std::time_t(-1) && !(year == 1969 && month == 12 && day == 31)) return false;
    *atMs = std::int64_t(t) * 1000 + milli;
    return true;
}

void RecordingReader::Feed(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (std::size_t i = pendingScanned_; i < pending_.size(); ++i) {
        const char c = pending_[i];
        if (c == '"') {
            pendingQuoted_ = !pendingQuoted_;
        } else if (c == '\n' && !pendingQuoted_) {
            std::string_view record(pending_.data() + start, i - start);
            if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
            TakeRecord(record);
            start = i + 1;
        }
    }
    pending_.erase(0, start);
    pendingScanned_ = pending_.size();
}

void RecordingReader::Finish() {
    if (!pending_.empty()) lastLineCut_ = true;
    pending_.clear();
    pendingScanned_ = 0;
    pendingQuoted_ = false;
}

void RecordingReader::TakeRecord(std::string_view record) {
    if (record.empty()) return;
    SplitCsv(record, fields_);
    const std::string& first = fields_[0];
    if (first == "DeviceNo" || first == "DeviceInfo" || first == "DeviceRange")
        TakeHeaderRow(fields_);
    else
        TakeDataRow(fields_);
}

void RecordingReader::TakeHeaderRow(const std::vector<std::string>& fields) {
    // "Name,," then one field per channel and the row's closing comma (an empty last field).
    std::size_t count = fields.size() > 2 ? fields.size() - 2 : 0;
    if (count > 0 && fields.back().empty()) --count;
    if (channels_.size() < count) channels_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string text = HeaderText(fields[2 + i]);
        RecordedChannel& c = channels_[i];
        if (fields[0] == "DeviceNo") {
            c.serial = std::move(text);
        } else if (fields[0] == "DeviceInfo") {
            c.remark = std::move(text);
        } else {
            c.unit = UnitOfRange(text);
            c.range = std::move(text);
        }
    }
    if (headerRows_ < 3) ++headerRows_;
}

void RecordingReader::TakeDataRow(const std::vector<std::string>& fields) {
    if (fields.size() < 2 || !ParseRecordingStamp(fields[0], fields[1], &row_.atMs)) {
        ++linesSkipped_;
        return;
    }
    std::size_t given = fields.size() - 2;
    if (given > 0 && fields.back().empty()) --given;  // the row's closing comma
    // A file without its header rows: the first data row tells the channel count.
    if (channels_.empty()) channels_.resize(given);
    row_.fields.assign(channels_.size(), RecordedField{});
    row_.gapMark = true;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        if (i < given) row_.fields[i] = ParseField(fields[2 + i]);
        if (row_.fields[i].kind == RecordedKind::Invalid) ++fieldsInvalid_;
        if (row_.fields[i].kind != RecordedKind::Empty) row_.gapMark = false;
    }
    ++rowsRead_;
    if (onRow_) onRow_(row_);
}

}  // namespace zuz

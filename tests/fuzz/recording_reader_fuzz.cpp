// The recording reader on any bytes: read whole, in pieces of any size or byte by byte it gives
// the same channels, rows and counts; it never names more channels than it keeps, every row has
// a field per channel, and what it holds stays bounded. The rows' history keeps every value and
// overload of the rows in its span, in time order, and only those.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/recorded_history.h"
#include "fuzz_check.h"
#include "storage/recording_reader.h"

namespace {

struct Result {
    std::vector<zuz::RecordedChannel> channels;
    std::vector<zuz::RecordedRow> rows;
    std::uint64_t skipped = 0, invalid = 0, damaged = 0;
    bool cut = false;
};

bool SameRows(const std::vector<zuz::RecordedRow>& a, const std::vector<zuz::RecordedRow>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].atMs != b[i].atMs || a[i].gapMark != b[i].gapMark) return false;
        if (a[i].fields.size() != b[i].fields.size()) return false;
        for (std::size_t f = 0; f < a[i].fields.size(); ++f) {
            if (a[i].fields[f].kind != b[i].fields[f].kind) return false;
            // Compared as bits: the same text gives the same double.
            if (a[i].fields[f].value != b[i].fields[f].value) return false;
        }
    }
    return true;
}

bool SameChannels(const std::vector<zuz::RecordedChannel>& a,
                  const std::vector<zuz::RecordedChannel>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].serial != b[i].serial || a[i].remark != b[i].remark || a[i].range != b[i].range ||
            a[i].unit != b[i].unit)
            return false;
    return true;
}

Result Read(std::string_view text, std::size_t piece) {
    Result r;
    zuz::RecordingReader reader([&r](const zuz::RecordedRow& row) { r.rows.push_back(row); });
    for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.Feed(text.substr(at, piece));
        CHECK(reader.HeldBytes() <=
              2 * zuz::kMaxRecordBytes + 4096 * (zuz::kMaxRecordedChannels + 3));
    }
    reader.Finish();
    r.channels = reader.Channels();
    r.skipped = reader.LinesSkipped();
    r.invalid = reader.FieldsInvalid();
    r.damaged = reader.RowsDamaged();
    r.cut = reader.LastLineCut();
    CHECK(reader.RowsRead() == r.rows.size());
    CHECK(r.channels.size() <= zuz::kMaxRecordedChannels);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Result whole = Read(text, text.size() + 1);
    for (const zuz::RecordedRow& row : whole.rows) {
        // A row has a field per channel of the header as it was when the row came.
        CHECK(row.fields.size() <= zuz::kMaxRecordedChannels);
        bool allEmpty = true;
        for (const zuz::RecordedField& f : row.fields)
            allEmpty = allEmpty && f.kind == zuz::RecordedKind::Empty;
        CHECK(row.gapMark == allEmpty);
    }
    for (std::size_t p : {piece, std::size_t(1)}) {
        const Result parts = Read(text, p);
        CHECK(SameChannels(parts.channels, whole.channels));
        CHECK(SameRows(parts.rows, whole.rows));
        CHECK(parts.skipped == whole.skipped && parts.invalid == whole.invalid &&
              parts.damaged == whole.damaged && parts.cut == whole.cut);
    }
    // Stamps only: the same rows at the same times, without their fields.
    std::vector<std::int64_t> times;
    zuz::RecordingReader stamps([&](const zuz::RecordedRow& row) { times.push_back(row.atMs); },
                                false);
    stamps.Feed(text);
    stamps.Finish();
    CHECK(times.size() == whole.rows.size());
    for (std::size_t i = 0; i < times.size(); ++i) CHECK(times[i] == whole.rows[i].atMs);

    zuz::RecordedTimeSurvey survey;
    for (const zuz::RecordedRow& row : whole.rows) survey.Add(row.atMs);
    const auto span = survey.Span();
    CHECK(span.has_value() == !whole.rows.empty());
    if (!span) return 0;
    CHECK(span->fromMs <= span->firstMs && span->firstMs <= span->toMs);
    zuz::RecordedHistoryBuilder builder(*span);
    std::uint64_t readings = 0, kept = 0;
    std::size_t channels = 0;
    for (const zuz::RecordedRow& row : whole.rows) {
        builder.Add(row);
        if (kept == 0 && row.atMs >= span->fromMs && row.atMs <= span->toMs)
            channels = row.fields.size();
        if (row.atMs < span->fromMs || row.atMs > span->toMs) continue;
        ++kept;
        for (std::size_t f = 0; f < row.fields.size() && f < channels; ++f)
            readings += row.fields[f].kind == zuz::RecordedKind::Value ||
                        row.fields[f].kind == zuz::RecordedKind::Overload;
    }
    CHECK(kept > 0);
    CHECK(builder.RowsBefore() + builder.RowsAfter() + kept == whole.rows.size());
    const auto history = builder.Take();
    CHECK(history && history->ChannelCount() == channels);
    std::uint64_t inHistory = 0;
    for (std::size_t ch = 0; ch < history->ChannelCount(); ++ch) {
        std::int64_t last = span->fromMs - 60000;
        for (const zuz::HistoryBucket& b : history->Buckets(ch)) {
            CHECK(b.startMs > last && b.startMs <= span->toMs);
            last = b.startMs;
            inHistory += b.okCount + b.overloadCount;  // few enough not to saturate here
        }
        for (const zuz::HistorySample& s : history->Samples(ch)) {
            CHECK(s.atMs >= last && s.atMs >= span->fromMs && s.atMs <= span->toMs);
            last = s.atMs;
            inHistory += s.kind != zuz::SampleKind::Gap;
        }
    }
    CHECK(inHistory == readings);
    return 0;
}

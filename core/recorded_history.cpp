/*
 * Turns a recording's rows into a ReadingHistory in two passes over the file. RecordedTimeSurvey
 * counts rows per day, in blocks of 512 days, and picks a span that ends at the last row of a
 * large enough stretch and reaches back the recorded retention. RecordedHistoryBuilder then takes
 * every row in file order. Samples older than a channel's floor go into one cell per bucket of the
 * span, and newer ones are kept as samples that are sorted lazily. Take hands each channel's used
 * cells and its samples to ReadingHistory::Restore and resets the builder.
 */
#include "core/recorded_history.h"

#include <algorithm>
#include <limits>

namespace zuz {

namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

// Rounds toward negative infinity, where C++ division truncates toward zero: FloorDiv(-1, 1000)
// gives q = 0 and remainder -1, the signs differ, so the result is -1 and a time just before the
// epoch lands in day -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Stops at the type's maximum instead of wrapping, so a uint8_t gapCount stays at 255 rather than
// returning to 0.
template <typename T>
void Saturating(T& counter) {
    if (counter < std::numeric_limits<T>::max()) ++counter;
}

// Compares times only, so stable_sort and inplace_merge leave rows with equal times in the file's
// order.
bool EarlierSample(const HistorySample& a, const HistorySample& b) {
    return a.atMs < b.atMs;
}

}  // namespace

// The live defaults, except that the retention is kRecordedRetentionDays days.
HistoryConfig RecordedHistoryConfig() {
    HistoryConfig config;
    config.retentionMs = std::int64_t(kRecordedRetentionDays) * kDayMs;
    return config;
}

void RecordedTimeSurvey::Add(std::int64_t atMs) {
    // Example: a row on day 1000 goes to block 1, slot 1000 - 512 = 488; the block's 512 days are
    // allocated by the first row that falls in it.
    const std::int64_t day = FloorDiv(atMs, kDayMs);
    const std::int64_t block = FloorDiv(day, kBlockDays);
    std::vector<Day>& days = blocks_[block];
    if (days.empty()) days.resize(std::size_t(kBlockDays));
    Day& d = days[std::size_t(day - block * kBlockDays)];
    Saturating(d.rows);
    // The time of day lies in [0, kDayMs), and 86,400,000 fits in uint32_t.
    d.lastMs = std::max(d.lastMs, std::uint32_t(atMs - day * kDayMs));
}

std::optional<RecordedSpan> RecordedTimeSurvey::Span() const {
    // Stretches of days with rows, split where no row came for longer than the retention.
    struct Stretch {
        std::uint64_t rows = 0;
        std::int64_t lastDay = 0;
        std::int64_t lastMs = 0;
    };
    std::vector<Stretch> stretches;
    for (const auto& [block, days] : blocks_) {
        for (std::size_t i = 0; i < days.size(); ++i) {
            if (days[i].rows == 0) continue;
            const std::int64_t day = block * kBlockDays + std::int64_t(i);
            // The map walks blocks in ascending order, so days come oldest first; a pause of more
            // than 31 days between days with rows opens a new stretch.
            if (stretches.empty() || day - stretches.back().lastDay > kRecordedRetentionDays)
                stretches.emplace_back();
            Stretch& s = stretches.back();
            s.rows += days[i].rows;
            s.lastDay = day;
            s.lastMs = day * kDayMs + days[i].lastMs;
        }
    }
    if (stretches.empty()) return std::nullopt;
    std::uint64_t largest = 0;
    for (const Stretch& s : stretches) largest = std::max(largest, s.rows);
    // Searches from the latest stretch, and the largest stretch always qualifies. With 1000 rows
    // then 400, 800 < 1000 picks the earlier one; with 1000 then 600, 1200 >= 1000 picks the later
    // one.
    const auto chosen = std::find_if(stretches.rbegin(), stretches.rend(),
                                     [&](const Stretch& s) { return 2 * s.rows >= largest; });
    RecordedSpan span;
    span.toMs = chosen->lastMs;
    span.fromMs = span.toMs - RecordedHistoryConfig().retentionMs;
    // The first day with rows in the span: the builder's minute buckets start there.
    span.firstMs = span.toMs;
    const std::int64_t fromDay = FloorDiv(span.fromMs, kDayMs);
    // Starts at the block holding fromDay; the day >= fromDay test skips that block's earlier
    // days.
    for (auto it = blocks_.lower_bound(FloorDiv(fromDay, kBlockDays)); it != blocks_.end(); ++it) {
        for (std::size_t i = 0; i < it->second.size(); ++i) {
            const std::int64_t day = it->first * kBlockDays + std::int64_t(i);
            if (it->second[i].rows > 0 && day >= fromDay) {
                // The day's start can be before fromMs, so it is clamped to the span.
                span.firstMs = std::max(span.fromMs, day * kDayMs);
                return span;
            }
        }
    }
    return span;
}

RecordedHistoryBuilder::RecordedHistoryBuilder(RecordedSpan span, HistoryConfig config)
    : span_(span), config_(config) {
    // A bucket width of 0 would divide by zero in BucketStart, and a bound of 0 would make
    // FoldOldest index before the first sample.
    config_.bucketMs = std::max<std::int64_t>(config_.bucketMs, 1);
    config_.maxSamplesPerChannel = std::max<std::size_t>(config_.maxSamplesPerChannel, 1);
    cellsFromMs_ = BucketStart(std::max(span_.firstMs, span_.fromMs));
    const std::int64_t lastCell = BucketStart(span_.toMs);
    // Cells run from the first cell's bucket through toMs's bucket inclusive: with 60 s buckets,
    // cellsFromMs_ 0 and toMs 125000, lastCell is 120000 and the count is 3.
    cellCount_ = lastCell >= cellsFromMs_
                     ? std::size_t((lastCell - cellsFromMs_) / config_.bucketMs) + 1
                     : 0;
}

std::int64_t RecordedHistoryBuilder::BucketStart(std::int64_t atMs) const {
    return FloorDiv(atMs, config_.bucketMs) * config_.bucketMs;
}

void RecordedHistoryBuilder::Add(const RecordedRow& row) {
    // The span is inclusive at both ends.
    if (row.atMs < span_.fromMs) {
        ++rowsBefore_;
        return;
    }
    if (row.atMs > span_.toMs) {
        ++rowsAfter_;
        return;
    }
    if (!started_) {
        started_ = true;
        // The first row in the span fixes the channel count; later rows' extra fields are ignored,
        // and missing fields leave their channels untouched.
        channels_.resize(row.fields.size());
        // Whole buckets before the last hours go to the cells from the start.
        for (Channel& ch : channels_)
            ch.floorMs = BucketStart(span_.toMs - config_.fullResolutionMs);
    }
    for (std::size_t i = 0; i < row.fields.size() && i < channels_.size(); ++i) {
        const RecordedField& f = row.fields[i];
        Channel& ch = channels_[i];
        switch (f.kind) {
            case RecordedKind::Value:
                AddSample(ch, {row.atMs, f.value, SampleKind::Ok});
                ch.live = true;
                break;
            case RecordedKind::Overload:
                AddSample(ch, {row.atMs, 0.0, SampleKind::Overload});
                ch.live = true;
                break;
            case RecordedKind::Empty:
            case RecordedKind::Placeholder:
                // No current value from here on: one gap, however many rows say so.
                if (ch.live) AddSample(ch, {row.atMs, 0.0, SampleKind::Gap});
                ch.live = false;
                break;
            case RecordedKind::Invalid:
                break;  // a damaged field says nothing
        }
    }
}

void RecordedHistoryBuilder::AddSample(Channel& ch, const HistorySample& s) {
    if (s.atMs < ch.floorMs) {
        AddToCell(ch, s);
        return;
    }
    ch.samples.push_back(s);
    const std::size_t n = ch.samples.size();
    // sorted advances only while every sample so far came in time order; after one out-of-order
    // sample it stays behind, and SortSamples orders the tail later.
    if (ch.sorted == n - 1 && (n == 1 || ch.samples[n - 2].atMs <= s.atMs)) ch.sorted = n;
    if (n > config_.maxSamplesPerChannel) FoldOldest(ch);
}

void RecordedHistoryBuilder::SortSamples(Channel& ch) const {
    if (ch.sorted == ch.samples.size()) return;
    // Only what came out of order since the last sort is sorted; the merge keeps the file's
    // order among equal times.
    const auto middle = ch.samples.begin() + std::ptrdiff_t(ch.sorted);
    // The unsorted tail is sorted on its own, then merged with the sorted head.
    std::stable_sort(middle, ch.samples.end(), EarlierSample);
    std::inplace_merge(ch.samples.begin(), middle, ch.samples.end(), EarlierSample);
    ch.sorted = ch.samples.size();
}

void RecordedHistoryBuilder::FoldOldest(Channel& ch) {
    SortSamples(ch);
    const std::size_t bound = config_.maxSamplesPerChannel;
    // Example: with a bound of 65536, 57344 are kept, so 65537 samples give an excess of 8193.
    const std::size_t excess = ch.samples.size() - (bound - bound / 8);
    // The floor is the start of the bucket after the one holding the last excess sample, so only
    // whole buckets are folded and a bucket is never split between cells and samples; this may
    // fold more than the excess.
    const std::int64_t floor = BucketStart(ch.samples[excess - 1].atMs) + config_.bucketMs;
    const auto end = std::lower_bound(ch.samples.begin(), ch.samples.end(),
                                      HistorySample{floor, 0.0, SampleKind::Ok}, EarlierSample);
    for (auto s = ch.samples.begin(); s != end; ++s) AddToCell(ch, *s);
    ch.samples.erase(ch.samples.begin(), end);
    ch.sorted = ch.samples.size();
    // The floor only rises, so a later sample older than it goes straight to a cell.
    ch.floorMs = std::max(ch.floorMs, floor);
}

void RecordedHistoryBuilder::AddToCell(Channel& ch, const HistorySample& s) {
    const std::int64_t start = BucketStart(s.atMs);
    // Samples before the first cell or past the last one are dropped without a count.
    if (start < cellsFromMs_) return;  // not in the span (the file changed since the survey)
    const auto index = std::size_t((start - cellsFromMs_) / config_.bucketMs);
    if (index >= cellCount_) return;
    if (ch.cells.empty()) ch.cells.resize(cellCount_);
    Cell& c = ch.cells[index];
    HistoryBucket& b = c.bucket;
    // Records whether the cell held anything before this sample; an unused cell takes this
    // sample's kind whatever its time.
    const bool used = b.okCount > 0 || b.overloadCount > 0 || b.gapCount > 0;
    b.startMs = start;
    switch (s.kind) {
        case SampleKind::Ok:
            if (b.okCount == 0) {
                b.min = b.max = b.first = b.last = s.value;
                c.okFirstAt = c.okLastAt = s.atMs;
            } else {
                b.min = std::min(b.min, s.value);
                b.max = std::max(b.max, s.value);
                // First and last by time, whichever order they came in.
                if (s.atMs < c.okFirstAt) {
                    b.first = s.value;
                    c.okFirstAt = s.atMs;
                }
                if (s.atMs >= c.okLastAt) {
                    b.last = s.value;
                    c.okLastAt = s.atMs;
                }
            }
            b.sum += s.value;
            ++b.okCount;
            break;
        case SampleKind::Overload:
            Saturating(b.overloadCount);
            break;
        case SampleKind::Gap:
            Saturating(b.gapCount);
            break;
    }
    if (!used || s.atMs >= c.lastAt) {
        b.lastKind = s.kind;
        c.lastAt = s.atMs;
    }
}

std::unique_ptr<ReadingHistory> RecordedHistoryBuilder::Take() {
    std::unique_ptr<ReadingHistory> history;
    // Without any row in the span the result is null; either way the builder is cleared for reuse,
    // keeping its span and config.
    if (started_) {
        history = std::make_unique<ReadingHistory>(channels_.size(), config_);
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            Channel& ch = channels_[i];
            SortSamples(ch);
            auto used = [](const Cell& c) {
                return c.bucket.okCount > 0 || c.bucket.overloadCount > 0 || c.bucket.gapCount > 0;
            };
            std::vector<HistoryBucket> buckets;
            buckets.reserve(std::size_t(std::count_if(ch.cells.begin(), ch.cells.end(), used)));
            for (const Cell& c : ch.cells)
                if (used(c)) buckets.push_back(c.bucket);
            // Swapping with an empty vector frees the cells' memory before the next channel is
            // built.
            std::vector<Cell>().swap(ch.cells);
            history->Restore(i, std::move(buckets), std::move(ch.samples));
        }
    }
    channels_.clear();
    started_ = false;
    rowsBefore_ = rowsAfter_ = 0;
    return history;
}

}  // namespace zuz

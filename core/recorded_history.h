// An earlier recording's rows (storage/recording_reader.h) as a reading history, so that the
// trend view draws a file as it draws the live channels: values, overloads as such, and a gap
// where a field is empty (the channel was stale, or the port lost) or a placeholder.
//
// A file is history from its own time: its last hours are kept sample by sample and older data
// in minute buckets, as the live history keeps them, but for up to kRecordedRetentionDays back
// from the file's end, so that a week-long file fits in tens of megabytes.
//
// A file's rows need not be in time order (a clock stepped back, a row stamped by a wrong
// clock), so it is read twice: a first look at the times (RecordedTimeSurvey) decides which
// month to keep, then every row of it is placed at its own time (RecordedHistoryBuilder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/reading_history.h"
#include "storage/recording_reader.h"

namespace zuz {

inline constexpr int kRecordedRetentionDays = 31;

HistoryConfig RecordedHistoryConfig();

// The rows a recording's history keeps: those stamped within [fromMs, toMs]. `firstMs` is no
// later than the earliest of them (the start of its day).
struct RecordedSpan {
    std::int64_t fromMs = 0, toMs = 0;
    std::int64_t firstMs = 0;
};

// Where a recording's rows lie in time, counted by day, so that one row stamped half a year
// ahead does not decide which month is kept.
//
// The rows fall into stretches of days with no pause longer than the retention inside them. The
// kept span ends at the last row of the latest stretch that holds at least half as many rows as
// the largest one, and reaches back the retention from there: a recording's own end, not a
// stray row's, and after a long pause the later part when it is not a small one.
//
// Memory: a day takes 8 bytes, in blocks of 512 days as rows arrive in them (a file stamped
// over all the years a stamp can name takes at most 29 MB).
class RecordedTimeSurvey {
public:
    void Add(std::int64_t atMs);
    // Nothing when no row was added.
    std::optional<RecordedSpan> Span() const;

private:
    struct Day {
        std::uint32_t rows = 0;
        std::uint32_t lastMs = 0;  // the latest row's time of day, ms
    };
    static constexpr std::int64_t kBlockDays = 512;
    std::map<std::int64_t, std::vector<Day>> blocks_;  // by day / kBlockDays
};

// Builds the history of the rows in one span, whatever their order.
//
// Memory: at most the history's bound of samples per channel, and, for files longer than the
// full-resolution hours, one bucket per minute of the span per channel while building.
class RecordedHistoryBuilder {
public:
    explicit RecordedHistoryBuilder(RecordedSpan span,
                                    HistoryConfig config = RecordedHistoryConfig());

    // A row of the file, in the file's order; the first row fixes the channel count. Rows
    // outside the span are counted, not kept.
    void Add(const RecordedRow& row);
    std::uint64_t RowsBefore() const { return rowsBefore_; }  // older than the span
    std::uint64_t RowsAfter() const { return rowsAfter_; }    // later than the span
    // The history built so far (empty: no row was added); the builder starts afresh.
    std::unique_ptr<ReadingHistory> Take();

private:
    // A minute's bucket while building, with the times that tell its first and last value.
    struct Cell {
        HistoryBucket bucket;
        std::int64_t okFirstAt = 0, okLastAt = 0, lastAt = 0;
    };
    struct Channel {
        std::vector<Cell> cells;  // one per bucket of the span, once a sample is older than
                                  // the samples' floor
        std::vector<HistorySample> samples;  // at or after the floor, in the order they came
        std::size_t sorted = 0;              // samples[0, sorted) are in time order
        std::int64_t floorMs = 0;            // older samples go to the cells
        bool live = false;  // the channel's history ends in a reading, not in a gap
    };

    void AddSample(Channel& ch, const HistorySample& s);
    void AddToCell(Channel& ch, const HistorySample& s);
    void SortSamples(Channel& ch) const;
    // Folds the oldest whole buckets of samples into the cells, down to 7/8 of the bound.
    void FoldOldest(Channel& ch);
    std::int64_t BucketStart(std::int64_t atMs) const;

    RecordedSpan span_;
    HistoryConfig config_;
    std::int64_t cellsFromMs_ = 0;
    std::size_t cellCount_ = 0;
    std::vector<Channel> channels_;
    bool started_ = false;
    std::uint64_t rowsBefore_ = 0, rowsAfter_ = 0;
};

}  // namespace zuz

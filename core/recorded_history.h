// An earlier recording's rows (storage/recording_reader.h) as a reading history, so that the
// trend view draws a file as it draws the live channels: values, overloads as such, and a gap
// where a field is empty (the channel was stale, or the port lost) or a placeholder.
//
// A file is history from its own time: its last hours are kept sample by sample and older data
// in minute buckets, as the live history keeps them, but for up to kRecordedRetentionDays back
// from the file's last row, so that a week-long file fits in tens of megabytes.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/reading_history.h"
#include "storage/recording_reader.h"

namespace zuz {

inline constexpr int kRecordedRetentionDays = 31;

HistoryConfig RecordedHistoryConfig();

class RecordedHistoryBuilder {
public:
    // Every row of the file in order; the first row fixes the channel count.
    void Add(const RecordedRow& row);
    // The history built so far (empty: no row was added); the builder starts afresh.
    std::unique_ptr<ReadingHistory> Take();

private:
    std::unique_ptr<ReadingHistory> history_;
    std::vector<bool> live_;  // the channel's history ends in a reading, not in a gap
};

}  // namespace zuz

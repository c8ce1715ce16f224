#include "core/recorded_history.h"

namespace zuz {

HistoryConfig RecordedHistoryConfig() {
    HistoryConfig config;
    config.retentionMs = std::int64_t(kRecordedRetentionDays) * 24 * 3600 * 1000;
    return config;
}

void RecordedHistoryBuilder::Add(const RecordedRow& row) {
    if (!history_) {
        history_ = std::make_unique<ReadingHistory>(row.fields.size(), RecordedHistoryConfig());
        live_.assign(row.fields.size(), false);
    }
    for (std::size_t i = 0; i < row.fields.size() && i < live_.size(); ++i) {
        const RecordedField& f = row.fields[i];
        switch (f.kind) {
            case RecordedKind::Value:
                history_->AddValue(i, row.atMs, f.value);
                live_[i] = true;
                break;
            case RecordedKind::Overload:
                history_->AddOverload(i, row.atMs);
                live_[i] = true;
                break;
            case RecordedKind::Empty:
            case RecordedKind::Placeholder:
                // No current value from here on: one gap, however many rows say so.
                if (live_[i]) history_->AddGap(i, row.atMs);
                live_[i] = false;
                break;
            case RecordedKind::Invalid:
                break;  // a damaged field says nothing
        }
    }
}

std::unique_ptr<ReadingHistory> RecordedHistoryBuilder::Take() {
    live_.clear();
    return std::move(history_);
}

}  // namespace zuz

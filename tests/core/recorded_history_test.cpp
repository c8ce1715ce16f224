// A recording's rows as a reading history: values and overloads where the file has them, one
// gap where a channel's fields turn empty or to a placeholder, nothing for a damaged field.
#include "core/recorded_history.h"

#include <gtest/gtest.h>

#include <vector>

namespace zuz {
namespace {

using K = RecordedKind;

RecordedRow Row(std::int64_t atMs, std::vector<RecordedField> fields) {
    RecordedRow row;
    row.atMs = atMs;
    row.fields = std::move(fields);
    return row;
}

TEST(RecordedHistory, RowsBecomeSamplesAndEmptyRunsOneGapEach) {
    RecordedHistoryBuilder builder;
    builder.Add(Row(1000, {{K::Value, 1.5}, {K::Placeholder}}));
    builder.Add(Row(2000, {{K::Overload}, {K::Value, -2}}));
    builder.Add(Row(3000, {{K::Empty}, {K::Empty}}));  // a gap mark
    builder.Add(Row(4000, {{K::Empty}, {K::Invalid}}));
    builder.Add(Row(5000, {{K::Value, 2.5}, {K::Placeholder}}));
    const auto history = builder.Take();
    ASSERT_TRUE(history);
    ASSERT_EQ(history->ChannelCount(), 2u);

    struct Expected {
        std::int64_t atMs;
        SampleKind kind;
        double value;
    };
    const std::vector<std::vector<Expected>> expected = {
        {{1000, SampleKind::Ok, 1.5},
         {2000, SampleKind::Overload, 0},
         {3000, SampleKind::Gap, 0},
         {5000, SampleKind::Ok, 2.5}},
        {{2000, SampleKind::Ok, -2}, {3000, SampleKind::Gap, 0}},
    };
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto& samples = history->Samples(ch);
        ASSERT_EQ(samples.size(), expected[ch].size()) << ch;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].atMs, expected[ch][i].atMs) << ch << " " << i;
            EXPECT_EQ(samples[i].kind, expected[ch][i].kind) << ch << " " << i;
            EXPECT_DOUBLE_EQ(samples[i].value, expected[ch][i].value) << ch << " " << i;
        }
    }
    EXPECT_FALSE(builder.Take());  // taken: the builder starts afresh
}

// A week-long file keeps every minute's min and max, in far less than its readings' size.
TEST(RecordedHistory, AWeekOfRowsIsKeptInMinuteBucketsBeyondTheLastHours) {
    RecordedHistoryBuilder builder;
    constexpr std::int64_t kWeekSeconds = 7 * 24 * 3600;
    for (std::int64_t s = 0; s < kWeekSeconds; ++s)
        builder.Add(Row(s * 1000, {{K::Value, double(s % 60)}, {K::Value, 1.0}}));
    const auto history = builder.Take();
    const HistoryStats all = history->Stats(0, 0, kWeekSeconds * 1000);
    EXPECT_EQ(all.okCount, std::uint64_t(kWeekSeconds));
    EXPECT_DOUBLE_EQ(all.min, 0.0);
    EXPECT_DOUBLE_EQ(all.max, 59.0);
    EXPECT_LT(history->MemoryBytes(), std::size_t(8) << 20);
}

}  // namespace
}  // namespace zuz

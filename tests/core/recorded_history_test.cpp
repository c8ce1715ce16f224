// A recording's rows as a reading history: values and overloads where the file has them, one
// gap where a channel's fields turn empty or to a placeholder, nothing for a damaged field.
// Rows are placed at their own times in whatever order the file has them, and the month kept
// is the one most rows agree on, not one that a stray time stamp makes.
#include "core/recorded_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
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

// Reads rows as a recording is read: a first look at their times, then the rows themselves.
class TwoPasses {
public:
    void Add(RecordedRow row) { rows_.push_back(std::move(row)); }
    std::unique_ptr<ReadingHistory> Take() {
        RecordedTimeSurvey survey;
        for (const RecordedRow& row : rows_) survey.Add(row.atMs);
        const auto span = survey.Span();
        if (!span) return nullptr;
        RecordedHistoryBuilder builder(*span);
        for (const RecordedRow& row : rows_) builder.Add(row);
        before = builder.RowsBefore();
        after = builder.RowsAfter();
        auto history = builder.Take();
        EXPECT_FALSE(builder.Take());  // taken: the builder starts afresh
        return history;
    }
    std::uint64_t before = 0, after = 0;

private:
    std::vector<RecordedRow> rows_;
};

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kDay = 24 * 3600 * kSecond;
constexpr std::int64_t kT0 = 1'700'000'000'000;

TEST(RecordedHistory, RowsBecomeSamplesAndEmptyRunsOneGapEach) {
    TwoPasses builder;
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
}

// A week-long file keeps every minute's min and max, in far less than its readings' size.
TEST(RecordedHistory, AWeekOfRowsIsKeptInMinuteBucketsBeyondTheLastHours) {
    TwoPasses builder;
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

// Rows in any order: each at its own time, and the kept month ends where most rows agree, not at
// one row that a wrong clock stamped far ahead.
TEST(RecordedHistory, RowsArePlacedAtTheirOwnTimesAndAStrayStampMovesNothing) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> times;  // in the file's order; row i has the value i
        std::uint64_t before, after;      // rows left out: older than the kept month, after it
    };
    auto stretch = [](std::int64_t from, int count, std::int64_t step) {
        std::vector<std::int64_t> t(count);
        for (int i = 0; i < count; ++i) t[i] = from + i * step;
        return t;
    };
    auto join = [](std::vector<std::vector<std::int64_t>> parts) {
        std::vector<std::int64_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    std::vector<std::int64_t> futureInTheMiddle = stretch(kT0, 1001, kSecond);
    futureInTheMiddle[500] = kT0 + 182 * kDay;
    std::vector<std::int64_t> newestFirst = stretch(kT0, 1000, kSecond);
    std::reverse(newestFirst.begin(), newestFirst.end());
    std::vector<std::int64_t> shuffled = stretch(kT0, 5000, 100);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(25));
    const Case cases[] = {
        {"future_row_in_the_middle", futureInTheMiddle, 0, 1},
        {"future_row_last", join({stretch(kT0, 1000, kSecond), {kT0 + 182 * kDay}}), 0, 1},
        {"future_row_first", join({{kT0 + 182 * kDay}, stretch(kT0, 1000, kSecond)}), 0, 1},
        {"clock_stepped_back_five_minutes",
         join({stretch(kT0, 600, kSecond), stretch(kT0 + 300 * kSecond, 600, kSecond)}), 0, 0},
        {"newest_first", newestFirst, 0, 0},
        {"shuffled", shuffled, 0, 0},
        {"a_day_ahead_is_kept", join({stretch(kT0, 1000, kSecond), {kT0 + kDay}}), 0, 0},
        {"a_row_a_year_before", join({{kT0 - 365 * kDay}, stretch(kT0, 1000, kSecond)}), 1, 0},
        {"forty_days_keep_the_last_31", stretch(kT0, 40 * 24, 3600 * kSecond), 9 * 24 - 1, 0},
        {"a_later_stretch_after_a_long_pause",
         join({stretch(kT0, 600, kSecond), stretch(kT0 + 60 * kDay, 400, kSecond)}), 600, 0},
        {"a_small_stretch_far_ahead",
         join({stretch(kT0, 1000, kSecond), stretch(kT0 + 100 * kDay, 100, kSecond)}), 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoPasses passes;
        for (std::size_t i = 0; i < c.times.size(); ++i)
            passes.Add(Row(c.times[i], {{K::Value, double(i)}}));
        const auto history = passes.Take();
        ASSERT_TRUE(history);
        EXPECT_EQ(passes.before, c.before);
        EXPECT_EQ(passes.after, c.after);

        // What is kept: the rows of the month that ends at the latest row most rows agree on,
        // each with its own time; a history built from them in time order says the same.
        std::vector<std::size_t> order(c.times.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return c.times[a] < c.times[b]; });
        order.erase(order.begin(), order.begin() + std::ptrdiff_t(c.before));
        order.resize(order.size() - c.after);
        ReadingHistory reference(1, RecordedHistoryConfig());
        for (std::size_t i : order) reference.AddValue(0, c.times[i], double(i));
        const std::int64_t first = c.times[order.front()], last = c.times[order.back()];
        const HistoryStats all = history->Stats(0, first - kDay, last + kDay);
        EXPECT_EQ(all.okCount, order.size());
        EXPECT_EQ(all.lastAtMs >= first, true);
        for (std::int64_t m = first - first % 60000; m <= last; m += 60000) {
            const HistoryStats got = history->Stats(0, m, m + 60000);
            const HistoryStats want = reference.Stats(0, m, m + 60000);
            ASSERT_EQ(got.okCount, want.okCount) << m;
            if (want.okCount == 0) continue;
            EXPECT_EQ(got.min, want.min) << m;
            EXPECT_EQ(got.max, want.max) << m;
            EXPECT_EQ(got.last, want.last) << m;
        }
        // Within the last hours every row is a sample of its own, in time order.
        const auto& samples = history->Samples(0);
        EXPECT_TRUE(std::is_sorted(
            samples.begin(), samples.end(),
            [](const HistorySample& a, const HistorySample& b) { return a.atMs < b.atMs; }));
        if (last - first < 3600 * kSecond) {
            ASSERT_EQ(samples.size(), order.size());
            for (std::size_t k = 0; k < order.size(); ++k) {
                EXPECT_EQ(samples[k].atMs, c.times[order[k]]) << k;
                EXPECT_EQ(samples[k].value, double(order[k])) << k;
            }
        }
    }
}

// However the rows are ordered, the history keeps within its bound: readings beyond the
// samples' bound fold into minute figures, which say what the readings said.
TEST(RecordedHistory, RowsOutOfOrderBeyondTheSampleBoundFoldIntoTheirMinutes) {
    const std::size_t rows = 200000;  // three times the bound, five and a half hours
    std::vector<std::int64_t> times(rows);
    for (std::size_t i = 0; i < rows; ++i) times[i] = kT0 + std::int64_t(i) * 100;
    std::shuffle(times.begin(), times.end(), std::mt19937(7));
    TwoPasses passes;
    for (std::int64_t t : times) passes.Add(Row(t, {{K::Value, double((t - kT0) % 977)}}));
    const auto history = passes.Take();
    ASSERT_TRUE(history);
    EXPECT_LE(history->Samples(0).size(), RecordedHistoryConfig().maxSamplesPerChannel);
    EXPECT_FALSE(history->Buckets(0).empty());
    for (std::int64_t m = kT0 - kT0 % 60000; m < kT0 + std::int64_t(rows) * 100; m += 60000) {
        const HistoryStats got = history->Stats(0, m, m + 60000);
        std::uint64_t count = 0;
        double lowest = 1e9, highest = -1e9;
        for (std::int64_t t = std::max(m, kT0); t < m + 60000 && t < kT0 + std::int64_t(rows) * 100;
             t += 100) {
            ++count;
            lowest = std::min(lowest, double((t - kT0) % 977));
            highest = std::max(highest, double((t - kT0) % 977));
        }
        ASSERT_EQ(got.okCount, count) << m;
        EXPECT_EQ(got.min, lowest) << m;
        EXPECT_EQ(got.max, highest) << m;
    }
}

}  // namespace
}  // namespace zuz

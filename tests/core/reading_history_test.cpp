// The reading history: a week of twenty channels stays in its memory bound, folding keeps
// every bucket's min/max/mean, gaps and overloads stay what they are, and decimation keeps the
// spikes and agrees with a plain scan.
#include "core/reading_history.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>

namespace zuz::test {
namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::size_t kChannels = 20;
constexpr std::int64_t kStart = 1'780'000'020'000;  // a whole minute, in 2026
constexpr std::int64_t kWeek = 7 * kDay;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapCountsAreReal = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapCountsAreReal = false;
#else
constexpr bool kHeapCountsAreReal = true;
#endif
#else
constexpr bool kHeapCountsAreReal = true;
#endif

// A cheap, exact synthetic reading: a pseudo-random wobble per channel and second, always
// positive, with a spike once every 997 seconds.
double Synthetic(std::size_t channel, std::int64_t second) {
    const auto h = static_cast<std::uint64_t>(second) * 2654435761u + channel * 40503u;
    double v = 100.0 * double(channel + 1) + double(h % 1000) / 10.0;
    if (second % 997 == 0) v += 5000.0;
    return v;
}

// The week's oddities: channel 3 has no data for an hour on day 2, channel 4 is overloaded for
// ten minutes on day 3.
constexpr std::int64_t kStaleFrom = kStart + 2 * kDay + 30 * kSecond;
constexpr std::int64_t kStaleTo = kStaleFrom + kHour;
constexpr std::int64_t kOverloadFrom = kStart + 3 * kDay;
constexpr std::int64_t kOverloadTo = kOverloadFrom + 10 * kMinute;

enum class Planned { Value, Overload, Gap, Nothing };

Planned PlannedAt(std::size_t channel, std::int64_t t) {
    if (channel == 3 && t >= kStaleFrom && t < kStaleTo)
        return t == kStaleFrom ? Planned::Gap : Planned::Nothing;
    if (channel == 4 && t >= kOverloadFrom && t < kOverloadTo) return Planned::Overload;
    return Planned::Value;
}

void FeedWeek(ReadingHistory& history) {
    for (std::int64_t t = kStart; t < kStart + kWeek; t += kSecond) {
        for (std::size_t ch = 0; ch < kChannels; ++ch) {
            switch (PlannedAt(ch, t)) {
                case Planned::Value:
                    history.AddValue(ch, t, Synthetic(ch, t / kSecond));
                    break;
                case Planned::Overload:
                    history.AddOverload(ch, t);
                    break;
                case Planned::Gap:
                    history.AddGap(ch, t);
                    break;
                case Planned::Nothing:
                    break;
            }
        }
    }
}

std::size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // small blocks and blocks of their own mapping
}

// One week fed once for all the tests that look at it.
class HistoryWeek : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        heapBefore_ = HeapInUse();
        history_ = new ReadingHistory(kChannels);
        FeedWeek(*history_);
        heapAfter_ = HeapInUse();
    }
    static void TearDownTestSuite() {
        delete history_;
        history_ = nullptr;
    }
    static ReadingHistory* history_;
    static std::size_t heapBefore_, heapAfter_;
};
ReadingHistory* HistoryWeek::history_ = nullptr;
std::size_t HistoryWeek::heapBefore_ = 0;
std::size_t HistoryWeek::heapAfter_ = 0;

TEST_F(HistoryWeek, TwentyChannelsForAWeekStayUnder64MB) {
    constexpr std::size_t kBound = 64u << 20;
    const std::size_t counted = history_->MemoryBytes();
    EXPECT_LT(counted, kBound);
    if (kHeapCountsAreReal) {
        const std::size_t grown = heapAfter_ > heapBefore_ ? heapAfter_ - heapBefore_ : 0;
        EXPECT_LT(grown, kBound);
        // The count of capacities is what the heap holds, give or take allocator overhead.
        EXPECT_LT(grown, counted + counted / 10) << "counted " << counted;
    }
    const HistoryConfig& cfg = history_->Config();
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        // Recent hours sample by sample; nothing older than the retention.
        ASSERT_FALSE(history_->Samples(ch).empty());
        EXPECT_LE(history_->Samples(ch).front().atMs,
                  kStart + kWeek - kSecond - cfg.fullResolutionMs);
        EXPECT_GE(history_->Buckets(ch).front().startMs,
                  kStart + kWeek - kSecond - cfg.retentionMs - cfg.retentionMs / 16 - cfg.bucketMs);
    }
}

TEST_F(HistoryWeek, EveryBucketKeepsTheMinMaxMeanAndCountsOfItsReadings) {
    const std::int64_t bucketMs = history_->Config().bucketMs;
    std::size_t checked = 0;
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        for (const HistoryBucket& b : history_->Buckets(ch)) {
            double min = INFINITY, max = -INFINITY, sum = 0.0;
            std::uint32_t ok = 0, overloads = 0, gaps = 0;
            for (std::int64_t t = b.startMs; t < b.startMs + bucketMs; t += kSecond) {
                const Planned p = PlannedAt(ch, t);
                if (p == Planned::Value) {
                    const double v = Synthetic(ch, t / kSecond);
                    min = std::min(min, v);
                    max = std::max(max, v);
                    sum += v;
                    ++ok;
                }
                overloads += p == Planned::Overload;
                gaps += p == Planned::Gap;
            }
            ASSERT_EQ(b.okCount, ok) << "channel " << ch << " bucket " << b.startMs;
            ASSERT_EQ(b.overloadCount, overloads);
            ASSERT_EQ(b.gapCount, gaps);
            if (ok > 0) {
                ASSERT_EQ(b.min, min) << "channel " << ch << " bucket " << b.startMs;
                ASSERT_EQ(b.max, max) << "channel " << ch << " bucket " << b.startMs;
                ASSERT_NEAR(b.sum / ok, sum / ok, 1e-9);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, kChannels * 9000);
}

TEST_F(HistoryWeek, AStalePeriodIsAGapAndOverloadsAreNoValues) {
    // No bucket inside the hour without data; the gap marker at its start ends the bucket
    // before it, and the bucket after it holds the readings that came back.
    const std::int64_t bucketMs = history_->Config().bucketMs;
    const std::int64_t gapBucket = kStaleFrom - 30 * kSecond;
    std::size_t touching = 0;
    for (const HistoryBucket& b : history_->Buckets(3)) {
        if (b.startMs + bucketMs <= kStaleFrom || b.startMs >= kStaleTo) continue;
        ++touching;
        if (b.startMs == gapBucket) {
            EXPECT_EQ(b.okCount, 30u);
            EXPECT_EQ(b.gapCount, 1u);
            EXPECT_EQ(b.lastKind, SampleKind::Gap);
        } else {
            EXPECT_EQ(b.startMs, gapBucket + kHour) << "a bucket inside the gap";
            EXPECT_EQ(b.okCount, 30u);
            EXPECT_EQ(b.lastKind, SampleKind::Ok);
        }
    }
    EXPECT_EQ(touching, 2u);
    // Decimated over the week: the line stops at the gap, no column stands for the hour.
    const auto cols = history_->Decimate(3, kStart, kStart + kWeek, 1200);
    bool sawGap = false;
    for (const HistoryColumn& c : cols) {
        if (c.gapCount > 0) {
            sawGap = true;
            EXPECT_EQ(c.lastKind, SampleKind::Gap);
        }
        EXPECT_FALSE(c.fromMs >= kStaleFrom && c.toMs <= kStaleTo) << "column " << c.index;
        if (c.okCount > 0) {
            EXPECT_GE(c.min, 100.0) << "a zero drawn as a value";
        }
    }
    EXPECT_TRUE(sawGap);
    EXPECT_LT(cols.size(), 1200u);

    const HistoryStats over = history_->Stats(4, kOverloadFrom, kOverloadTo);
    EXPECT_EQ(over.okCount, 0u);
    EXPECT_EQ(over.overloadCount, 10u * 60);
    const HistoryStats inGap = history_->Stats(3, gapBucket + bucketMs, gapBucket + kHour);
    EXPECT_EQ(inGap.okCount + inGap.overloadCount + inGap.gapCount, 0u);
    const HistoryStats atGap = history_->Stats(3, gapBucket, gapBucket + bucketMs);
    EXPECT_EQ(atGap.okCount, 30u);
    EXPECT_EQ(atGap.gapCount, 1u);
}

TEST_F(HistoryWeek, DecimatingAWeekKeepsEverySpike) {
    // Spikes every 997 s: in buckets and at full resolution alike, each column whose span
    // holds a spike shows it as its max.
    const std::int64_t from = history_->Buckets(0).front().startMs;
    const std::int64_t to = kStart + kWeek;
    const auto cols = history_->Decimate(0, from, to, 1200);
    ASSERT_GT(cols.size(), 1100u);
    const std::int64_t bucketMs = history_->Config().bucketMs;
    const std::int64_t recent = history_->Samples(0).front().atMs;
    // A bucket counts in the column of its start, a sample in the column of its time.
    std::set<std::size_t> spiked;
    for (std::int64_t t = from; t < to; t += kSecond) {
        if ((t / kSecond) % 997 != 0) continue;
        const std::int64_t key = t < recent ? t - t % bucketMs : t;
        for (const HistoryColumn& c : cols)
            if (key >= c.fromMs && key < c.toMs) spiked.insert(c.index);
    }
    for (const HistoryColumn& c : cols)
        EXPECT_EQ(c.max > 4000.0, spiked.count(c.index) == 1) << "column " << c.index;
    const std::size_t spikes = spiked.size();
    EXPECT_GT(spikes, 500u);
}

TEST_F(HistoryWeek, StatsOverTheWeekAreExact) {
    const HistoryStats st = history_->Stats(0, kStart - kDay, kStart + 2 * kWeek);
    const std::int64_t from = history_->Buckets(0).front().startMs;
    double min = INFINITY, max = -INFINITY, sum = 0.0;
    std::uint64_t n = 0;
    for (std::int64_t t = from; t < kStart + kWeek; t += kSecond) {
        const double v = Synthetic(0, t / kSecond);
        min = std::min(min, v);
        max = std::max(max, v);
        sum += v;
        ++n;
    }
    EXPECT_EQ(st.okCount, n);
    EXPECT_EQ(st.min, min);
    EXPECT_EQ(st.max, max);
    EXPECT_NEAR(st.mean, sum / double(n), 1e-6);
    EXPECT_EQ(st.last, Synthetic(0, (kStart + kWeek - kSecond) / kSecond));
    EXPECT_EQ(st.lastAtMs, kStart + kWeek - kSecond);
}

// Decimation against a plain scan of the same samples, for spans and column counts that do
// not divide evenly.
TEST(ReadingHistory, DecimationAgreesWithAPlainScan) {
    HistoryConfig cfg;
    cfg.fullResolutionMs = kDay;
    ReadingHistory h(1, cfg);
    std::mt19937 rng(17);
    std::vector<HistorySample> all;
    std::int64_t t = kStart;
    for (int i = 0; i < 5000; ++i) {
        t += 1 + std::int64_t(rng() % 2000);
        HistorySample s{t, double(std::int32_t(rng() % 20000) - 10000) / 7.0, SampleKind::Ok};
        if (rng() % 50 == 0) s.kind = SampleKind::Overload;
        if (rng() % 80 == 0) s.kind = SampleKind::Gap;
        h.Add(0, s);
        all.push_back(s);
    }
    ASSERT_TRUE(h.Buckets(0).empty());
    for (int round = 0; round < 50; ++round) {
        const std::int64_t from = kStart + std::int64_t(rng() % 3'000'000);
        const std::int64_t to = from + 1 + std::int64_t(rng() % 6'000'000);
        const std::size_t columns = 1 + rng() % 1500;
        const auto cols = h.Decimate(0, from, to, columns);
        // The plain scan: the column of each sample by exact arithmetic.
        std::vector<HistoryColumn> want(columns);
        std::vector<bool> used(columns, false);
        for (const HistorySample& s : all) {
            if (s.atMs < from || s.atMs >= to) continue;
            std::size_t i = 0;
            while (i + 1 < columns &&
                   s.atMs >=
                       from + std::int64_t(double(to - from) * double(i + 1) / double(columns)))
                ++i;
            HistoryColumn& c = want[i];
            used[i] = true;
            if (s.kind == SampleKind::Ok) {
                if (c.okCount == 0) c.min = c.max = c.first = s.value;
                c.min = std::min(c.min, s.value);
                c.max = std::max(c.max, s.value);
                c.last = s.value;
                ++c.okCount;
            }
            c.overloadCount += s.kind == SampleKind::Overload;
            c.gapCount += s.kind == SampleKind::Gap;
            c.lastKind = s.kind;
        }
        std::size_t k = 0;
        for (std::size_t i = 0; i < columns; ++i) {
            if (!used[i]) continue;
            ASSERT_LT(k, cols.size());
            const HistoryColumn& got = cols[k++];
            ASSERT_EQ(got.index, i) << "round " << round;
            EXPECT_EQ(got.okCount, want[i].okCount);
            EXPECT_EQ(got.overloadCount, want[i].overloadCount);
            EXPECT_EQ(got.gapCount, want[i].gapCount);
            EXPECT_EQ(got.lastKind, want[i].lastKind);
            if (want[i].okCount > 0) {
                EXPECT_EQ(got.min, want[i].min);
                EXPECT_EQ(got.max, want[i].max);
                EXPECT_EQ(got.first, want[i].first);
                EXPECT_EQ(got.last, want[i].last);
            }
        }
        EXPECT_EQ(k, cols.size()) << "round " << round;
    }
}

TEST(ReadingHistory, FastPollingFoldsEarlyAndStaysWithinTheSampleBound) {
    HistoryConfig cfg;
    cfg.maxSamplesPerChannel = 1000;
    cfg.bucketMs = 10 * kSecond;
    ReadingHistory h(1, cfg);
    double max = -INFINITY;
    for (std::int64_t t = kStart; t < kStart + kHour; t += 50) {  // 20 a second
        const double v = Synthetic(0, t);
        max = std::max(max, v);
        h.AddValue(0, t, v);
        ASSERT_LE(h.Samples(0).size(), cfg.maxSamplesPerChannel);
    }
    EXPECT_FALSE(h.Buckets(0).empty());
    EXPECT_EQ(h.Stats(0, kStart, kStart + kHour).max, max);
    EXPECT_EQ(h.Stats(0, kStart, kStart + kHour).okCount, std::uint64_t(kHour / 50));
}

TEST(ReadingHistory, ASampleFromBeforeTheLastIsKeptInOrder) {
    ReadingHistory h(2);
    h.AddValue(0, kStart + 5000, 1.0);
    h.AddValue(0, kStart + 1000, 2.0);  // the wall clock stepped back
    h.AddValue(0, kStart + 6000, 3.0);
    h.AddValue(7, kStart, 4.0);  // no such channel
    ASSERT_EQ(h.Samples(0).size(), 3u);
    EXPECT_EQ(h.Samples(0)[1].atMs, kStart + 5000);
    EXPECT_EQ(h.Samples(0)[1].value, 2.0);
    EXPECT_EQ(h.Stats(0, kStart, kStart + 10000).last, 3.0);
    EXPECT_TRUE(h.Samples(1).empty());
}

}  // namespace
}  // namespace zuz::test

// The reading history: memory of twenty channels read once a second for a week, and the cost of
// decimating one channel's week (604,800 readings) to a 1200-pixel view, the work a trend view
// does per frame before it draws.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <memory>

#include "core/reading_history.h"

namespace {

using namespace zuz;

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kWeek = 7LL * 24 * 3600 * kSecond;
constexpr std::int64_t kStart = 1'780'000'020'000;
constexpr std::size_t kChannels = 20;

double Synthetic(std::size_t channel, std::int64_t second) {
    const auto h = static_cast<std::uint64_t>(second) * 2654435761u + channel * 40503u;
    return 100.0 * double(channel + 1) + double(h % 1000) / 10.0 + (second % 997 ? 0.0 : 5000.0);
}

std::size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::unique_ptr<ReadingHistory> Week(std::size_t channels, HistoryConfig cfg) {
    auto h = std::make_unique<ReadingHistory>(channels, cfg);
    for (std::int64_t t = kStart; t < kStart + kWeek; t += kSecond)
        for (std::size_t ch = 0; ch < channels; ++ch)
            h->AddValue(ch, t, Synthetic(ch, t / kSecond));
    return h;
}

// Default settings (6 h sample by sample, minute buckets, 7 days kept).
void BM_HistoryWeekOf20Channels(benchmark::State& state) {
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        auto h = Week(kChannels, {});
        state.counters["MB_counted"] = double(h->MemoryBytes()) / (1 << 20);
        state.counters["MB_heap"] = double(HeapInUse() - before) / (1 << 20);
        state.counters["ns_per_add"] = benchmark::Counter(
            double(kChannels * (kWeek / kSecond)),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
}
BENCHMARK(BM_HistoryWeekOf20Channels)->Iterations(1)->Unit(benchmark::kMillisecond);

// Argument 1: the whole week sample by sample (604,800 points); 0: default settings (6 h of
// samples, the rest in minute buckets).
void BM_DecimateWeekTo1200Columns(benchmark::State& state) {
    HistoryConfig cfg;
    if (state.range(0) != 0) {
        cfg.fullResolutionMs = 8 * kWeek / 7;
        cfg.maxSamplesPerChannel = 1 << 20;
    }
    const auto h = Week(1, cfg);
    std::size_t columns = 0;
    for (auto _ : state) {
        const auto cols = h->Decimate(0, kStart, kStart + kWeek, 1200);
        columns = cols.size();
        benchmark::DoNotOptimize(cols.data());
    }
    state.counters["points"] = double(h->Samples(0).size() + h->Buckets(0).size());
    state.counters["columns"] = double(columns);
}
BENCHMARK(BM_DecimateWeekTo1200Columns)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// min/max/mean/last over the visible week, shown beside the trend.
void BM_StatsOverAWeek(benchmark::State& state) {
    HistoryConfig cfg;
    cfg.fullResolutionMs = 8 * kWeek / 7;
    cfg.maxSamplesPerChannel = 1 << 20;
    const auto h = Week(1, cfg);
    for (auto _ : state) benchmark::DoNotOptimize(h->Stats(0, kStart, kStart + kWeek));
}
BENCHMARK(BM_StatsOverAWeek)->Unit(benchmark::kMillisecond);

}  // namespace

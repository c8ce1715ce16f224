// Every reading of every channel with its time, bounded in memory: the recent hours at full
// resolution, older data folded into min/max/mean buckets, data older than the retention dropped.
// Overloads and periods without data are kept as such (a gap is a marker, never a zero), and a
// span is read back decimated to a fixed number of columns, so that drawing a week costs what
// the pixels cost, not what the points cost.
//
// Plain data, no clock of its own: times are milliseconds since the epoch, given by the caller.
// Call on the monitor's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace zuz {

// What a sample says: a value, an overload (no value), or the start of a period without data
// (stale or disconnected) that lasts until the channel's next sample.
enum class SampleKind : std::uint8_t { Ok, Overload, Gap };

struct HistorySample {
    std::int64_t atMs = 0;
    double value = 0.0;  // meaningful for Ok only
    SampleKind kind = SampleKind::Ok;
};

// Whole buckets of older data: the ok values' min/max/sum/first/last and what else happened.
struct HistoryBucket {
    std::int64_t startMs = 0;
    double min = 0.0, max = 0.0, sum = 0.0, first = 0.0, last = 0.0;  // over ok values
    std::uint32_t okCount = 0;
    std::uint16_t overloadCount = 0;       // saturates
    std::uint8_t gapCount = 0;             // saturates
    SampleKind lastKind = SampleKind::Ok;  // the kind of the bucket's last sample
};

// Spans are kept at least this long; folding and dropping happen in slices (an eighth of the
// full-resolution span, a sixteenth of the retention), so up to that much more is kept.
struct HistoryConfig {
    std::int64_t fullResolutionMs = 6LL * 3600 * 1000;  // kept sample by sample
    std::int64_t bucketMs = 60 * 1000;                  // older data: one bucket per this span
    std::int64_t retentionMs = 7LL * 24 * 3600 * 1000;  // older buckets are dropped
    // A hard bound whatever the polling rate: beyond it the oldest samples fold into buckets
    // early (down to 7/8 of it). The default holds 6 h at 2.5 readings a second.
    std::size_t maxSamplesPerChannel = 65536;
};

// One column of a decimated span: everything whose time falls in [fromMs, toMs).
struct HistoryColumn {
    std::size_t index = 0;  // 0 .. columns-1
    std::int64_t fromMs = 0, toMs = 0;
    double min = 0.0, max = 0.0, first = 0.0, last = 0.0;  // over ok values; okCount > 0
    std::uint32_t okCount = 0;
    std::uint32_t overloadCount = 0;
    std::uint32_t gapCount = 0;
    // The kind of the column's last sample: a line goes on to the next column only after Ok.
    SampleKind lastKind = SampleKind::Ok;
};

// Summary of a span: min/max/mean/last over ok values; okCount 0 means no value at all.
struct HistoryStats {
    double min = 0.0, max = 0.0, mean = 0.0, last = 0.0;
    std::int64_t lastAtMs = 0;
    std::uint64_t okCount = 0, overloadCount = 0, gapCount = 0;
};

class ReadingHistory {
public:
    explicit ReadingHistory(std::size_t channels, HistoryConfig config = {});

    std::size_t ChannelCount() const { return channels_.size(); }
    const HistoryConfig& Config() const { return config_; }

    // A sample of one channel. Samples come in time order per channel; one older than the
    // channel's last (the wall clock stepped back) is kept at the last one's time, so the order
    // holds. A channel out of range is ignored.
    void Add(std::size_t channel, const HistorySample& sample);
    void AddValue(std::size_t channel, std::int64_t atMs, double value) {
        Add(channel, {atMs, value, SampleKind::Ok});
    }
    void AddOverload(std::size_t channel, std::int64_t atMs) {
        Add(channel, {atMs, 0.0, SampleKind::Overload});
    }
    void AddGap(std::size_t channel, std::int64_t atMs) {
        Add(channel, {atMs, 0.0, SampleKind::Gap});
    }

    // Puts a channel's data in place at once, as a builder that put them in order made them
    // (core/recorded_history.h): buckets by their start, then samples in time order, none before
    // the last bucket. Replaces what the channel held; a channel out of range is ignored.
    void Restore(std::size_t channel, std::vector<HistoryBucket> buckets,
                 std::vector<HistorySample> samples);

    // The span [fromMs, toMs) of one channel in at most `columns` columns of equal width; only
    // columns that hold something are returned, in order. A bucket counts in the column of its
    // start.
    std::vector<HistoryColumn> Decimate(std::size_t channel, std::int64_t fromMs, std::int64_t toMs,
                                        std::size_t columns) const;
    // min/max/mean/last over [fromMs, toMs); buckets count whole, by their start.
    HistoryStats Stats(std::size_t channel, std::int64_t fromMs, std::int64_t toMs) const;

    // What is kept, for tests and tools.
    const std::vector<HistorySample>& Samples(std::size_t channel) const {
        return channels_.at(channel).samples;
    }
    const std::vector<HistoryBucket>& Buckets(std::size_t channel) const {
        return channels_.at(channel).buckets;
    }
    // The heap this history holds: every container's capacity, not just its size.
    std::size_t MemoryBytes() const;

    void Clear();

private:
    struct Channel {
        std::vector<HistoryBucket> buckets;  // older data, by start
        std::vector<HistorySample> samples;  // recent data, full resolution
        std::int64_t lastAtMs = std::numeric_limits<std::int64_t>::min();
    };

    std::int64_t BucketStart(std::int64_t atMs) const;
    // Folds whole buckets older than the full-resolution span (or beyond the sample bound)
    // and drops buckets older than the retention.
    void Compact(Channel& ch);
    static std::size_t SamplesBefore(const Channel& ch, std::int64_t atMs);
    std::int64_t DropSlack() const;
    void Fold(Channel& ch, std::size_t sampleCount);

    HistoryConfig config_;
    std::vector<Channel> channels_;
};

}  // namespace zuz

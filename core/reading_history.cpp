/*
 * Keeps each channel's reading history in two tiers: recent samples at full resolution, and older
 * ones folded into fixed-width time buckets holding min, max, first, last, sum and counts. Add
 * keeps each channel's times nondecreasing, appends the sample and calls Compact. Compact folds
 * whole buckets of old samples, folds early when a channel holds too many samples, and drops
 * buckets older than the retention, each with slack so the vectors shift rarely. Decimate and
 * Stats read both tiers over a time range by binary search, buckets first and then samples, and so
 * rely on both tiers being sorted by time.
 */
#include "core/reading_history.h"

#include <algorithm>
#include <utility>

namespace zuz {

namespace {

// Whatever a bucket holds at most of the retention, but not a huge block for odd settings.
constexpr std::size_t kMaxBucketReserve = std::size_t{1} << 16;

// Stops at the type's maximum instead of wrapping to zero.
template <typename T>
void Saturating(T& counter) {
    if (counter < std::numeric_limits<T>::max()) ++counter;
}

// Column arithmetic of one decimation: boundaries at from + span*i/columns.
class ColumnGrid {
public:
    // The span is held as a double, so `to - from` cannot overflow even for very wide ranges.
    // Example: from 0, to 1000, 3 columns gives boundaries 0, 333, 666 and 1000. The last boundary
    // is `to` exactly, whatever the rounding.
    ColumnGrid(std::int64_t from, std::int64_t to, std::size_t columns)
        : from_(from), to_(to), columns_(columns), span_(double(to) - double(from)) {}

    std::int64_t Boundary(std::size_t i) const {
        if (i >= columns_) return to_;
        return from_ + static_cast<std::int64_t>(span_ * double(i) / double(columns_));
    }
    // Times before `from` land in column 0 and times at or after `to` land in the last column.
    // Example with the grid above: t=666 guesses 1.998, so i is 1; Boundary(2) is 666 and t is not
    // below it, so the result is 2. Decimate's checks ensure columns > 0 and a positive span.
    std::size_t ColumnOf(std::int64_t t) const {
        const double guess = (double(t) - double(from_)) * double(columns_) / span_;
        std::size_t i = std::min(columns_ - 1, static_cast<std::size_t>(std::max(0.0, guess)));
        // The guess is off by one at most through rounding; the boundaries decide.
        while (i + 1 < columns_ && t >= Boundary(i + 1)) ++i;
        while (i > 0 && t < Boundary(i)) --i;
        return i;
    }

private:
    std::int64_t from_, to_;
    std::size_t columns_;
    double span_;
};

// Adds to the column that the time falls in; times come in nondecreasing order.
class ColumnBuilder {
public:
    ColumnBuilder(std::int64_t from, std::int64_t to, std::size_t columns)
        : grid_(from, to, columns) {}

    // A column is opened only when t reaches the end of the current one. Empty columns are
    // therefore never emitted, and the result can hold fewer than `columns` entries, each with its
    // own index. Precondition: t is not earlier than the current column.
    HistoryColumn& At(std::int64_t t) {
        if (out_.empty() || t >= out_.back().toMs) {
            const std::size_t i = grid_.ColumnOf(t);
            HistoryColumn c;
            c.index = i;
            c.fromMs = grid_.Boundary(i);
            c.toMs = grid_.Boundary(i + 1);
            out_.push_back(c);
        }
        return out_.back();
    }
    std::vector<HistoryColumn> Take() { return std::move(out_); }

private:
    ColumnGrid grid_;
    std::vector<HistoryColumn> out_;
};

// The first Ok value sets min, max and first. Every Ok value sets last.
void AddOk(HistoryColumn& c, double v) {
    if (c.okCount == 0) {
        c.min = c.max = c.first = v;
    } else {
        c.min = std::min(c.min, v);
        c.max = std::max(c.max, v);
    }
    c.last = v;
    ++c.okCount;
}

}  // namespace

// bucketMs is kept at least 1 so BucketStart never takes a remainder by zero. Retention is kept at
// least as long as the full-resolution span. A bound of at least 1 keeps Compact's `excess` at 1
// or more.
ReadingHistory::ReadingHistory(std::size_t channels, HistoryConfig config)
    : config_(config), channels_(channels) {
    config_.bucketMs = std::max<std::int64_t>(config_.bucketMs, 1);
    config_.fullResolutionMs = std::max<std::int64_t>(config_.fullResolutionMs, 0);
    config_.retentionMs = std::max(config_.retentionMs, config_.fullResolutionMs);
    config_.maxSamplesPerChannel = std::max<std::size_t>(config_.maxSamplesPerChannel, 1);
}

// Rounds down to a multiple of bucketMs, negative times included, because C++ `%` truncates toward
// zero. With 1000: 2500 gives 2000, and -2500 gives r=-500, then 500, then -3000.
std::int64_t ReadingHistory::BucketStart(std::int64_t atMs) const {
    const std::int64_t r = atMs % config_.bucketMs;
    return atMs - (r < 0 ? r + config_.bucketMs : r);
}

// Raising the time to the channel's last time keeps samples sorted for the lower_bound searches
// and ColumnBuilder. Example: with a last time of 5000, a sample at 4990 is stored at 5000.
void ReadingHistory::Add(std::size_t channel, const HistorySample& sample) {
    if (channel >= channels_.size()) return;
    Channel& ch = channels_[channel];
    HistorySample s = sample;
    s.atMs = std::max(s.atMs, ch.lastAtMs);
    ch.lastAtMs = s.atMs;
    ch.samples.push_back(s);
    Compact(ch);
}

// The vectors are taken as given, so they must already be sorted by time. Compact is not run here.
// With both vectors empty, lastAtMs stays at the int64 minimum, so the next Add keeps its own
// time.
void ReadingHistory::Restore(std::size_t channel, std::vector<HistoryBucket> buckets,
                             std::vector<HistorySample> samples) {
    if (channel >= channels_.size()) return;
    Channel& ch = channels_[channel];
    ch.buckets = std::move(buckets);
    ch.samples = std::move(samples);
    ch.lastAtMs = std::numeric_limits<std::int64_t>::min();
    if (!ch.buckets.empty()) ch.lastAtMs = ch.buckets.back().startMs;
    if (!ch.samples.empty()) ch.lastAtMs = std::max(ch.lastAtMs, ch.samples.back().atMs);
}

// samples is never empty here, because Add has just pushed one. Example: with 60 s buckets and 1 h
// full resolution, foldSlack is 7.5 min. Nothing folds until the oldest sample is more than about
// 67.5 min older than the newest; then everything before the bucket holding newest-1h folds.
void ReadingHistory::Compact(Channel& ch) {
    // Folding and dropping move the rest of the vector to its front, so they wait until a
    // slice of the span is due: a few moves a day instead of one a bucket.
    const std::int64_t newest = ch.lastAtMs;
    const std::int64_t foldSlack = std::max(config_.bucketMs, config_.fullResolutionMs / 8);
    if (ch.samples.front().atMs < BucketStart(newest - config_.fullResolutionMs - foldSlack)) {
        // Whole buckets before the full-resolution span.
        Fold(ch, SamplesBefore(ch, BucketStart(newest - config_.fullResolutionMs)));
    }
    // Polled faster than planned: fold the oldest whole buckets early, down to 7/8 of the bound.
    const std::size_t bound = config_.maxSamplesPerChannel;
    // Example with a bound of 800: the target is 700, so 801 samples give an excess of 101.
    // Folding runs through the end of the bucket holding the 101st sample, so only whole buckets
    // fold.
    if (ch.samples.size() > bound) {
        const std::size_t excess = ch.samples.size() - (bound - bound / 8);
        Fold(ch, SamplesBefore(ch, BucketStart(ch.samples[excess - 1].atMs) + config_.bucketMs));
    }
    // Buckets ending at or before `oldest` are erased, and a bucket straddling `oldest` is kept.
    // This happens only after the front bucket has fallen DropSlack behind.
    const std::int64_t oldest = newest - config_.retentionMs;
    if (!ch.buckets.empty() &&
        ch.buckets.front().startMs + config_.bucketMs <= oldest - DropSlack()) {
        const auto end =
            std::lower_bound(ch.buckets.begin(), ch.buckets.end(), oldest - config_.bucketMs + 1,
                             [](const HistoryBucket& b, std::int64_t t) { return b.startMs < t; });
        ch.buckets.erase(ch.buckets.begin(), end);
    }
}

// Returns the count of samples strictly before atMs. This is the prefix length that Fold takes.
std::size_t ReadingHistory::SamplesBefore(const Channel& ch, std::int64_t atMs) {
    const auto end =
        std::lower_bound(ch.samples.begin(), ch.samples.end(), atMs,
                         [](const HistorySample& s, std::int64_t t) { return s.atMs < t; });
    return static_cast<std::size_t>(end - ch.samples.begin());
}

// Example: a retention of 7 days allows 10.5 hours of slack.
std::int64_t ReadingHistory::DropSlack() const {
    return std::max(config_.bucketMs, config_.retentionMs / 16);
}

// On the first fold, room is reserved for retention plus slack, plus two part-filled buckets,
// capped at 65536. Example: 1 day at 60 s gives (86400000+5400000)/60000+2 = 1532. Samples arrive
// in time order, so a sample joins the last bucket whenever it shares that bucket's start. Only Ok
// values enter sum and min/max. lastKind records every kind.
void ReadingHistory::Fold(Channel& ch, std::size_t sampleCount) {
    if (sampleCount == 0) return;
    if (ch.buckets.capacity() == 0) {
        const auto planned =
            static_cast<std::size_t>((config_.retentionMs + DropSlack()) / config_.bucketMs) + 2;
        ch.buckets.reserve(std::min(planned, kMaxBucketReserve));
    }
    for (std::size_t i = 0; i < sampleCount; ++i) {
        const HistorySample& s = ch.samples[i];
        const std::int64_t start = BucketStart(s.atMs);
        if (ch.buckets.empty() || ch.buckets.back().startMs != start) {
            HistoryBucket b;
            b.startMs = start;
            ch.buckets.push_back(b);
        }
        HistoryBucket& b = ch.buckets.back();
        switch (s.kind) {
            case SampleKind::Ok:
                if (b.okCount == 0) {
                    b.min = b.max = b.first = s.value;
                } else {
                    b.min = std::min(b.min, s.value);
                    b.max = std::max(b.max, s.value);
                }
                b.last = s.value;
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
        b.lastKind = s.kind;
    }
    ch.samples.erase(ch.samples.begin(),
                     ch.samples.begin() + static_cast<std::ptrdiff_t>(sampleCount));
}

// Returns only non-empty columns, in time order. A bucket counts wholly toward the column its
// start falls in, even if it extends past that column. Buckets that start before fromMs are
// skipped even if they overlap the range. Empty arguments give an empty result.
std::vector<HistoryColumn> ReadingHistory::Decimate(std::size_t channel, std::int64_t fromMs,
                                                    std::int64_t toMs, std::size_t columns) const {
    if (channel >= channels_.size() || columns == 0 || toMs <= fromMs) return {};
    const Channel& ch = channels_[channel];
    ColumnBuilder builder(fromMs, toMs, columns);

    auto b = std::lower_bound(
        ch.buckets.begin(), ch.buckets.end(), fromMs,
        [](const HistoryBucket& bucket, std::int64_t t) { return bucket.startMs < t; });
    for (; b != ch.buckets.end() && b->startMs < toMs; ++b) {
        HistoryColumn& c = builder.At(b->startMs);
        if (b->okCount > 0) {
            if (c.okCount == 0) {
                c.min = b->min;
                c.max = b->max;
                c.first = b->first;
            } else {
                c.min = std::min(c.min, b->min);
                c.max = std::max(c.max, b->max);
            }
            c.last = b->last;
            c.okCount += b->okCount;
        }
        c.overloadCount += b->overloadCount;
        c.gapCount += b->gapCount;
        c.lastKind = b->lastKind;
    }

    auto s = std::lower_bound(
        ch.samples.begin(), ch.samples.end(), fromMs,
        [](const HistorySample& sample, std::int64_t t) { return sample.atMs < t; });
    for (; s != ch.samples.end() && s->atMs < toMs; ++s) {
        HistoryColumn& c = builder.At(s->atMs);
        switch (s->kind) {
            case SampleKind::Ok:
                AddOk(c, s->value);
                break;
            case SampleKind::Overload:
                ++c.overloadCount;
                break;
            case SampleKind::Gap:
                ++c.gapCount;
                break;
        }
        c.lastKind = s->kind;
    }
    return builder.Take();
}

// The mean is the summed Ok values over both tiers divided by okCount. Example: a bucket with 3
// values summing to 30, plus one sample of 12, gives 42/4 = 10.5. For bucket values, lastAtMs is
// the bucket's start time.
HistoryStats ReadingHistory::Stats(std::size_t channel, std::int64_t fromMs,
                                   std::int64_t toMs) const {
    HistoryStats st;
    if (channel >= channels_.size() || toMs <= fromMs) return st;
    const Channel& ch = channels_[channel];
    double sum = 0.0;
    auto addValues = [&](double min, double max, double last, double valueSum, std::uint64_t count,
                         std::int64_t at) {
        if (count == 0) return;
        if (st.okCount == 0) {
            st.min = min;
            st.max = max;
        } else {
            st.min = std::min(st.min, min);
            st.max = std::max(st.max, max);
        }
        st.last = last;
        st.lastAtMs = at;
        sum += valueSum;
        st.okCount += count;
    };

    auto b = std::lower_bound(
        ch.buckets.begin(), ch.buckets.end(), fromMs,
        [](const HistoryBucket& bucket, std::int64_t t) { return bucket.startMs < t; });
    for (; b != ch.buckets.end() && b->startMs < toMs; ++b) {
        addValues(b->min, b->max, b->last, b->sum, b->okCount, b->startMs);
        st.overloadCount += b->overloadCount;
        st.gapCount += b->gapCount;
    }
    auto s = std::lower_bound(
        ch.samples.begin(), ch.samples.end(), fromMs,
        [](const HistorySample& sample, std::int64_t t) { return sample.atMs < t; });
    for (; s != ch.samples.end() && s->atMs < toMs; ++s) {
        // Any kind other than Ok or Overload counts as a gap.
        if (s->kind == SampleKind::Ok)
            addValues(s->value, s->value, s->value, s->value, 1, s->atMs);
        else if (s->kind == SampleKind::Overload)
            ++st.overloadCount;
        else
            ++st.gapCount;
    }
    if (st.okCount > 0) st.mean = sum / double(st.okCount);
    return st;
}

// Counts capacity rather than size, so reserved but unused room is included.
std::size_t ReadingHistory::MemoryBytes() const {
    std::size_t bytes = sizeof(*this) + channels_.capacity() * sizeof(Channel);
    for (const Channel& ch : channels_) {
        bytes += ch.buckets.capacity() * sizeof(HistoryBucket);
        bytes += ch.samples.capacity() * sizeof(HistorySample);
    }
    return bytes;
}

// Each channel returns to Channel's defaults and frees its vectors. The channel count is kept.
void ReadingHistory::Clear() {
    for (Channel& ch : channels_) ch = Channel{};
}

}  // namespace zuz

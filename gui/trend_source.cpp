#include "gui/trend_source.h"

#include <algorithm>
#include <limits>

namespace zuz::gui {

std::int64_t TrendSource::StartMs() const {
    const ReadingHistory& h = History();
    std::int64_t start = std::numeric_limits<std::int64_t>::max();
    for (std::size_t ch = 0; ch < h.ChannelCount(); ++ch) {
        if (!h.Buckets(ch).empty()) start = std::min(start, h.Buckets(ch).front().startMs);
        if (!h.Samples(ch).empty()) start = std::min(start, h.Samples(ch).front().atMs);
    }
    return start == std::numeric_limits<std::int64_t>::max() ? EndMs() : start;
}

TrendChannel LiveTrendSource::Describe(std::size_t channel) const {
    const ChannelReading& c = core_.Channels().at(channel);
    // A panel blanked by a disconnect or a lost port (no reading since): its history still
    // holds the readings of the instrument it had, named as they were.
    const MonitorCore::HistoryLabel& label = core_.HistoryLabelOf(unsigned(channel));
    if (!c.HasReading() && !label.title.empty()) return {label.title, label.unit};
    return {c.TitleText(), c.UnitText()};
}

RecordedTrendSource::RecordedTrendSource(std::string name, std::vector<RecordedChannel> channels,
                                         std::unique_ptr<ReadingHistory> history)
    : name_(std::move(name)), channels_(std::move(channels)), history_(std::move(history)) {
    if (!history_) history_ = std::make_unique<ReadingHistory>(channels_.size());
    const std::int64_t bucketMs = history_->Config().bucketMs;
    for (std::size_t ch = 0; ch < history_->ChannelCount(); ++ch) {
        if (!history_->Samples(ch).empty())
            endMs_ = std::max(endMs_, history_->Samples(ch).back().atMs + 1);
        if (!history_->Buckets(ch).empty())
            endMs_ = std::max(endMs_, history_->Buckets(ch).back().startMs + bucketMs);
    }
    if (endMs_ == 0) endMs_ = StartMs();
}

TrendChannel RecordedTrendSource::Describe(std::size_t channel) const {
    // The file has no type (AC/DC) of its own: range and remark, or the serial number.
    if (channel >= channels_.size()) return {"CH" + std::to_string(channel + 1), ""};
    const RecordedChannel& c = channels_[channel];
    const std::string& who = c.remark.empty() ? c.serial : c.remark;
    return {c.range.empty() ? who : c.range + "-" + who, c.unit};
}

}  // namespace zuz::gui

// What a trend window draws from: a reading history, a title and unit per channel, and where its
// data end. Two kinds: the live channels of the running monitor (the core's history, the panels'
// titles, the end is now) and an earlier recording read into a history of its own.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/monitor_core.h"
#include "core/reading_history.h"
#include "storage/recording_reader.h"

namespace zuz::gui {

struct TrendChannel {
    std::string title;  // as the panel shows it (UTF-8)
    std::string unit;
};

class TrendSource {
public:
    virtual ~TrendSource() = default;
    virtual const ReadingHistory& History() const = 0;
    // Channels that can be shown: 0 .. ChannelCount()-1.
    virtual std::size_t ChannelCount() const = 0;
    virtual TrendChannel Describe(std::size_t channel) const = 0;
    // Live: the end moves on with the clock and new readings arrive.
    virtual bool IsLive() const = 0;
    // The latest time there can be data for, ms since the epoch.
    virtual std::int64_t EndMs() const = 0;
    // The earliest data of any channel (EndMs() when there is none).
    std::int64_t StartMs() const;
    // What the window's title names: "" for the live channels, the file's name for a recording.
    virtual std::string Name() const { return {}; }
};

// The running monitor's channels: as many as the window shows panels (`channelCount`); `nowMs`
// is the wall clock (ms since the epoch).
class LiveTrendSource final : public TrendSource {
public:
    LiveTrendSource(const MonitorCore& core, std::function<std::size_t()> channelCount,
                    std::function<std::int64_t()> nowMs)
        : core_(core), channelCount_(std::move(channelCount)), nowMs_(std::move(nowMs)) {}
    const ReadingHistory& History() const override { return core_.History(); }
    std::size_t ChannelCount() const override { return channelCount_(); }
    TrendChannel Describe(std::size_t channel) const override;
    bool IsLive() const override { return true; }
    std::int64_t EndMs() const override { return nowMs_(); }

private:
    const MonitorCore& core_;
    std::function<std::size_t()> channelCount_;
    std::function<std::int64_t()> nowMs_;
};

// An earlier recording, read whole into a history of its own.
class RecordedTrendSource final : public TrendSource {
public:
    RecordedTrendSource(std::string name, std::vector<RecordedChannel> channels,
                        std::unique_ptr<ReadingHistory> history);
    const ReadingHistory& History() const override { return *history_; }
    std::size_t ChannelCount() const override { return history_->ChannelCount(); }
    TrendChannel Describe(std::size_t channel) const override;
    bool IsLive() const override { return false; }
    std::int64_t EndMs() const override { return endMs_; }
    std::string Name() const override { return name_; }

private:
    std::string name_;
    std::vector<RecordedChannel> channels_;
    std::unique_ptr<ReadingHistory> history_;
    std::int64_t endMs_ = 0;
};

}  // namespace zuz::gui

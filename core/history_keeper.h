// The reading history as a sink: every reading of every channel with its time, as the panel
// shows its value, overloads as such, and a gap where a channel went stale, the port was lost
// or the connection ended, so that no line of a trend joins across a time without data. It
// also keeps the title and unit each channel's latest reading came under.
//
// Call on the host's one thread only.
#pragma once

#include <array>
#include <string>

#include "core/reading_history.h"
#include "protocol/bus_cycle.h"
#include "reading/channel_sink.h"

namespace zuz {

class HistoryKeeper final : public IChannelSink {
public:
    // The title and unit (ChannelReading::TitleText, UnitText) that a channel's latest reading
    // in the history came under; empty before its first.
    struct Label {
        std::string title, unit;
    };

    const ReadingHistory& History() const { return history_; }
    ReadingHistory& History() { return history_; }
    const Label& LabelOf(unsigned channel) const { return labels_.at(channel); }
    // Whether readings enter the history (on by default).
    void SetKeep(bool on) { keep_ = on; }

    void OnChannelEvent(const ChannelEvent& event) override;

private:
    void NoteGap(unsigned channel, std::int64_t atMs);

    ReadingHistory history_{kMaxChannels};
    bool keep_ = true;
    // A channel's history ends in a reading, not a gap: the next gap is worth noting.
    std::array<bool, kMaxChannels> live_{};
    std::array<Label, kMaxChannels> labels_;
};

// An event's time in milliseconds since the epoch, as the history and the alarms keep it.
std::int64_t EpochMs(std::chrono::system_clock::time_point time);

}  // namespace zuz

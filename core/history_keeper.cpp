/*
 * Turns channel events into history: values and overloads are recorded while keeping is on, and a
 * stale or gap event writes one break per run of readings, tracked by live_.
 */
#include "core/history_keeper.h"

namespace zuz {

std::int64_t EpochMs(std::chrono::system_clock::time_point time) {
    return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

void HistoryKeeper::OnChannelEvent(const ChannelEvent& event) {
    const unsigned channel = event.channel;
    // Events for channels beyond the arrays are dropped.
    if (channel >= kMaxChannels) return;
    switch (event.kind) {
        case ChannelEventKind::Identity:
            return;  // no reading
        case ChannelEventKind::Stale:
        case ChannelEventKind::Gap:
            NoteGap(channel, EpochMs(event.time));
            return;
        case ChannelEventKind::Value:
        case ChannelEventKind::Overload:
            break;
    }
    // With keeping off, readings are not recorded and do not mark the channel live.
    if (!keep_) return;
    const ChannelReading& c = event.reading;
    if (event.kind == ChannelEventKind::Overload)
        history_.AddOverload(channel, EpochMs(event.time));
    else
        history_.AddValue(channel, EpochMs(event.time), c.Value());
    live_[channel] = true;
    labels_[channel] = {c.TitleText(), c.UnitText()};
}

void HistoryKeeper::NoteGap(unsigned channel, std::int64_t atMs) {
    // Only a channel with a reading since its last gap gets one, so repeated stale events leave a
    // single gap.
    if (!live_[channel]) return;
    history_.AddGap(channel, atMs);
    live_[channel] = false;
}

}  // namespace zuz

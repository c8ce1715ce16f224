// The alarms of a bus as a sink: each channel's AlarmState, fed with every reading as its panel
// shows the value (an overload as such) and with "no data" when the channel goes stale or the
// port is lost; its limits from the settings file and the host; and every event said, logged
// and passed on through its host. The end of a connection puts every channel back to normal
// quietly: nothing is watched without a connection.
//
// Call on the host's one thread only.
#pragma once

#include <array>
#include <string>

#include "core/alarm_state.h"
#include "core/status_report.h"
#include "protocol/bus_cycle.h"
#include "reading/channel_sink.h"

namespace zuz {

struct SettingsAlarmLimits;  // storage/settings_file.h

class IAlarmBoardHost {
public:
    virtual ~IAlarmBoardHost() = default;
    virtual void ShowStatus(const std::string& text, StatusNote note) = 0;
    // Where the next alarm line goes.
    virtual std::string AlarmLogPath() const = 0;
    // An event of channel `channel` (0-based), after the status line and the log have it.
    virtual void OnAlarmEvent(unsigned channel, const AlarmEvent& event) = 0;
};

class AlarmBoard final : public IChannelSink {
public:
    AlarmBoard(IAlarmBoardHost& host, const std::array<ChannelReading, kMaxChannels>& channels)
        : host_(host), channels_(channels) {}

    void OnChannelEvent(const ChannelEvent& event) override;
    void OnBusEvent(const BusEvent& event) override;

    // The host's limits, which stay over later loads of the file. Changed limits start the
    // channel's on-delay again; a channel that is stale (`staleNow`) has no data at once.
    void SetHostLimits(unsigned channel, const AlarmLimits& limits, bool staleNow,
                       std::int64_t atMs);
    // The settings file's limits (channels the host has set keep theirs); its faults are said.
    void TakeFileLimits(const SettingsAlarmLimits& file);
    void Acknowledge(unsigned channel, std::int64_t atMs);
    const AlarmState& State(unsigned channel) const { return alarms_[channel % kMaxChannels]; }

private:
    void FeedStale(unsigned channel, std::int64_t atMs);
    void Report(unsigned channel, const AlarmEvents& events);

    IAlarmBoardHost& host_;
    const std::array<ChannelReading, kMaxChannels>& channels_;
    std::array<AlarmState, kMaxChannels> alarms_;
    std::array<bool, kMaxChannels> hostLimits_{};  // SetHostLimits wins over the file
    std::string logFailureShown_;                  // said once, until a line is written again
};

}  // namespace zuz

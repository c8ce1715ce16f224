/*
 * Feeds each channel's readings and staleness into its AlarmState and passes every resulting event
 * through Report. Report shows the status line, appends the alarm log and notifies the host, in
 * that order. When the port is lost, every stale channel gets "no data"; on disconnect every state
 * is rebuilt from its own limits. File limits apply only to channels the host has not set. A log
 * failure is shown once until a write succeeds again.
 */
#include "core/alarm_board.h"

#include "core/alarm_log.h"
#include "core/history_keeper.h"
#include "core/monitor_texts.h"
#include "storage/settings_file.h"

namespace zuz {

void AlarmBoard::OnChannelEvent(const ChannelEvent& event) {
    const unsigned channel = event.channel;
    if (channel >= kMaxChannels) return;
    const std::int64_t atMs = EpochMs(event.time);
    AlarmState& alarm = alarms_[channel];
    switch (event.kind) {
        case ChannelEventKind::Value:
            Report(channel, alarm.OnValue(atMs, event.reading.Value()));
            return;
        case ChannelEventKind::Overload:
            Report(channel, alarm.OnOverload(atMs));
            return;
        case ChannelEventKind::Stale:
            FeedStale(channel, atMs);
            return;
        case ChannelEventKind::Identity:
        case ChannelEventKind::Gap:  // the connection's end resets the board (Disconnected)
            return;
    }
}

void AlarmBoard::OnBusEvent(const BusEvent& event) {
    switch (event.kind) {
        case BusEventKind::PortLost:
            // Every channel that is stale now has no data, not only those that went stale now.
            for (unsigned i = 0; i < kMaxChannels; ++i)
                if (channels_[i].Stale()) FeedStale(i, EpochMs(event.time));
            return;
        case BusEventKind::Disconnected:
            // Report is not called here, so the reset emits no events.
            for (AlarmState& alarm : alarms_) alarm = AlarmState(alarm.Limits());
            return;
        case BusEventKind::FindingOver:
        case BusEventKind::RotationComplete:
        case BusEventKind::PortLosing:
        case BusEventKind::PortRestored:
            return;
    }
}

void AlarmBoard::FeedStale(unsigned channel, std::int64_t atMs) {
    if (channel < kMaxChannels) Report(channel, alarms_[channel].OnStale(atMs));
}

void AlarmBoard::SetHostLimits(unsigned channel, const AlarmLimits& limits, bool staleNow,
                               std::int64_t atMs) {
    if (channel >= kMaxChannels) return;
    // Marked before the equality check, so the file's limits stop applying even when the host
    // repeats the current ones.
    hostLimits_[channel] = true;
    // Unchanged limits return early, because SetLimits would restart a running on-delay.
    if (alarms_[channel].Limits() == limits) return;
    alarms_[channel].SetLimits(limits);
    if (staleNow) FeedStale(channel, atMs);
}

void AlarmBoard::TakeFileLimits(const SettingsAlarmLimits& file) {
    for (const AlarmKeyFault& fault : file.faults)
        host_.ShowStatus(AlarmKeyFaultText(fault), kWarning);
    for (unsigned i = 0; i < kMaxChannels && i < file.limits.size(); ++i) {
        // Loaded again at every connect: limits that stay as they were keep a running on-delay.
        if (!hostLimits_[i] && !(alarms_[i].Limits() == file.limits[i]))
            alarms_[i].SetLimits(file.limits[i]);
    }
}

void AlarmBoard::Acknowledge(unsigned channel, std::int64_t atMs) {
    if (channel >= kMaxChannels) return;
    Report(channel, alarms_[channel].Acknowledge(atMs));
}

void AlarmBoard::Report(unsigned channel, const AlarmEvents& events) {
    for (const AlarmEvent& event : events) {
        // channels_ refers to the host's array, so the unit and title are read as they stand when
        // the event is reported.
        const ChannelReading& c = channels_[channel];
        host_.ShowStatus(AlarmEventText(channel + 1, event, c.UnitText()),
                         {StatusLevel::Warning, StatusSubject::Alarm, channel + 1});
        const std::string path = host_.AlarmLogPath();
        if (const FileAppendResult appended = AppendAlarmLogLine(
                path, AlarmLogLine(channel + 1, event, c.UnitText(), c.TitleText()));
            !appended.ok()) {
            const std::string text = AlarmLogFailureText(path, appended);
            // Compared with the last failure text, so a repeated identical failure is shown once;
            // a success clears it so the next failure shows again.
            if (text != logFailureShown_) host_.ShowStatus(text, kError);
            logFailureShown_ = text;
        } else {
            logFailureShown_.clear();
        }
        host_.OnAlarmEvent(channel, event);
    }
}

}  // namespace zuz

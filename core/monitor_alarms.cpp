// The monitor's alarms: the channels' alarm states fed from the readings, their limits from the
// settings file and the host, and every event said, logged and passed on.
#include "core/alarm_log.h"
#include "core/monitor_core.h"
#include "core/monitor_texts.h"
#include "storage/settings_file.h"

namespace zuz {

void MonitorCore::FeedAlarm(unsigned channel, bool overload, std::int64_t atMs) {
    AlarmState& alarm = alarms_[channel];
    ReportAlarmEvents(channel, overload ? alarm.OnOverload(atMs)
                                        : alarm.OnValue(atMs, channels[channel].Value()));
}

void MonitorCore::FeedStale(unsigned channel) {
    if (channel < kMaxChannels) ReportAlarmEvents(channel, alarms_[channel].OnStale(NowMs()));
}

void MonitorCore::FeedStaleChannels() {
    for (unsigned i = 0; i < kMaxChannels; ++i)
        if (channels[i].Stale()) FeedStale(i);
}

void MonitorCore::SetAlarmLimits(unsigned channel, const AlarmLimits& limits) {
    if (channel >= kMaxChannels) return;
    hostAlarmLimits_[channel] = true;
    if (alarms_[channel].Limits() == limits) return;
    alarms_[channel].SetLimits(limits);
    // A channel that is stale already has no data now, not only at its next stale notice.
    if (bus_.Connected() && channel < bus_.FoundCount() && channels[channel].Stale())
        FeedStale(channel);
}

bool MonitorCore::StoreAlarmLimits(unsigned channel, const AlarmLimits& limits) {
    if (channel >= kMaxChannels) return false;
    SetAlarmLimits(channel, limits);
    if (WriteAlarmLimits(kSettingsFileName, channel + 1, limits)) return true;
    host_.ShowMessage(AlarmLimitsWriteFailureText(), kAlarmLimitsCaption, MessageIcon::Warning);
    return false;
}

void MonitorCore::TakeFileAlarmLimits(const SettingsAlarmLimits& file) {
    for (const AlarmKeyFault& fault : file.faults) ShowStatus(AlarmKeyFaultText(fault));
    for (unsigned i = 0; i < kMaxChannels && i < file.limits.size(); ++i) {
        // Loaded again at every connect: limits that stay as they were keep a running on-delay.
        if (!hostAlarmLimits_[i] && !(alarms_[i].Limits() == file.limits[i]))
            alarms_[i].SetLimits(file.limits[i]);
    }
}

bool MonitorCore::LoadAlarmLimits() {
    SettingsAlarmLimits file;
    const IniReadFailure failure = ReadAlarmLimits(kSettingsFileName, file);
    if (failure == IniReadFailure::CannotOpen && !SomethingAt(kSettingsFileName)) {
        TakeFileAlarmLimits({});
        return true;
    }
    if (failure != IniReadFailure::None) {
        ShowStatus(SettingsReadFailureText(failure));
        return false;
    }
    TakeFileAlarmLimits(file);
    return true;
}

void MonitorCore::AcknowledgeAlarm(unsigned channel) {
    if (channel >= kMaxChannels) return;
    ReportAlarmEvents(channel, alarms_[channel].Acknowledge(NowMs()));
}

std::string MonitorCore::AlarmLogPath() const {
    return AlarmLogPathFor(saveDataTicked && recording_.Started() ? savePath : "");
}

void MonitorCore::ReportAlarmEvents(unsigned channel, const AlarmEvents& events) {
    for (const AlarmEvent& event : events) {
        const ChannelReading& c = channels[channel];
        ShowStatus(AlarmEventText(channel + 1, event, c.UnitText()));
        const std::string path = AlarmLogPath();
        if (const int error = AppendAlarmLogLine(
                path, AlarmLogLine(channel + 1, event, c.UnitText(), c.TitleText()));
            error != 0) {
            const std::string text = AlarmLogFailureText(path, error);
            if (text != alarmLogFailureShown_) ShowStatus(text);
            alarmLogFailureShown_ = text;
        } else {
            alarmLogFailureShown_.clear();
        }
        host_.OnAlarmEvent(channel, event);
    }
}

}  // namespace zuz

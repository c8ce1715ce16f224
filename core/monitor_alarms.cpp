// The monitor's alarms: the alarm board's limits from the settings file and the host.
#include "core/alarm_log.h"
#include "core/monitor_core.h"
#include "core/monitor_texts.h"
#include "storage/settings_file.h"

namespace zuz {

void MonitorCore::SetAlarmLimits(unsigned channel, const AlarmLimits& limits) {
    if (channel >= kMaxChannels) return;
    // A channel that is stale already has no data now, not only at its next stale notice.
    const bool staleNow =
        bus_.Connected() && channel < bus_.FoundCount() && channels_[channel].Stale();
    alarms_.SetHostLimits(channel, limits, staleNow, EpochMs(clock_.Now()));
}

bool MonitorCore::StoreAlarmLimits(unsigned channel, const AlarmLimits& limits) {
    if (channel >= kMaxChannels) return false;
    SetAlarmLimits(channel, limits);
    if (WriteAlarmLimits(session_.paths.settingsFile, channel + 1, limits)) return true;
    host_.ShowMessage(AlarmLimitsWriteFailureText(), kAlarmLimitsCaption, MessageIcon::Warning);
    return false;
}

bool MonitorCore::LoadAlarmLimits() {
    SettingsAlarmLimits file;
    const IniReadResult read = ReadAlarmLimits(session_.paths.settingsFile, file);
    if (read.code == IniReadFailure::CannotOpen && !SomethingAt(session_.paths.settingsFile)) {
        alarms_.TakeFileLimits({});
        return true;
    }
    if (!read.ok()) {
        ShowStatus(SettingsReadFailureText(read), kError);
        return false;
    }
    alarms_.TakeFileLimits(file);
    return true;
}

void MonitorCore::AcknowledgeAlarm(unsigned channel) {
    alarms_.Acknowledge(channel, EpochMs(clock_.Now()));
}

std::string MonitorCore::AlarmLogPath() const {
    return recorder_.Running() ? AlarmLogPathFor(recorder_.SavePath()) : session_.paths.alarmLog;
}

}  // namespace zuz

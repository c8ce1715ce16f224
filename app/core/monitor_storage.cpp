// The monitor's settings-file and recording operations, over the storage library.
#include <algorithm>
#include <cstring>

#include "app/core/monitor_core.h"
#include "storage/recording_file.h"
#include "storage/settings_file.h"

namespace zuz {

namespace {

// The channels shown, whose columns the recording writes.
std::span<const ChannelReading> Shown(const std::array<ChannelReading, kMaxChannels>& channels, unsigned count) {
    // Clamps the count to the array's size, so a count of 25 over 20 slots gives a span of 20
    // readings, and a count of 0 gives an empty span.
    return {channels.data(), std::min<std::size_t>(count, channels.size())};
}

// Builds the status text from the path and the error code's standard description.
std::string WriteFailureText(const std::string& path, int error) {
    return "写入存储文件失败: " + path + " (" + std::strerror(error) + ")";
}

}  // namespace

// The zuz:: qualification reaches the free function of the same name rather than this member; any
// failure is left in settingsFailure_.
bool MonitorCore::LoadFixedAddresses() {
    return zuz::LoadFixedAddresses(kSettingsFileName, bus.addressTable, channels, *this, &settingsFailure_);
}

void MonitorCore::ReadSettingsDialogFields(SettingsFields& fields) {
    ReadSettingsIntoFields(kSettingsFileName, fields, host_);
}

void MonitorCore::WriteSettingsDialogFields(const SettingsFields& fields) {
    WriteSettingsFromFields(kSettingsFileName, fields, host_);
}

void MonitorCore::ToggleRecording(bool ticked) {
    // Stopping the recording also clears savePath, so the next start takes a fresh automatic name.
    saveDataTicked = ticked;
    if (!ticked) {
        host_.StopTimer(TIMER_RECORD);
        ShowStatus("数据保存结束");
        savePath.clear();
        return;
    }

    // Undoes the tick in both the flag and the dialog's box, so a refused start leaves no
    // recording marked as on.
    auto refuse = [this] {
        saveDataTicked = false;
        host_.SetSaveDataBox(false);
    };
    if (!bus.connected || PortIsLost()) {  // a lost port sends nothing to record
        host_.ShowMessage("请先选择连接主控设备", "存储警告", MessageIcon::Warning);
        refuse();
        return;
    }
    // A path already set is kept; only an empty one is named from the current time.
    if (savePath.empty()) savePath = AutomaticRecordingName(clock_.Now());
    const RecordingResult result = WriteRecordingHeader(savePath, RecordingHeaderRows(Shown(channels, bus.channelCount)));
    if (result.kind == RecordingResult::Kind::OpenFailed) {
        refuse();
        ShowStatus("创建/打开存储文件失败: " + savePath);
        return;
    }
    if (result.kind == RecordingResult::Kind::WriteFailed) {
        refuse();
        ShowStatus(WriteFailureText(savePath, result.error));
        return;
    }
    // The counter restarts only once the header is stored.
    recordCounter = 0;
    ShowStatus("创建存储文件成功: " + savePath);
    // The interval is in seconds, so 5 gives a 5000 ms timer; an interval of 0 starts no timer.
    if (saveInterval != 0) host_.StartTimer(TIMER_RECORD, saveInterval * 1000u);
}

void MonitorCore::WriteDataRow() {
    std::string row;
    AppendRecordingDataRow(row, clock_.Now(), Shown(channels, bus.channelCount));
    // Only rows that reach the file are counted; both failure kinds leave the counter unchanged.
    const RecordingResult result = AppendRecordingRow(savePath, row);
    if (result.kind == RecordingResult::Kind::OpenFailed) return;  // skipped; the next event tries again
    if (result.kind == RecordingResult::Kind::WriteFailed) {
        // Not stored, so not counted; recording stays on.
        ShowStatus(WriteFailureText(savePath, result.error));
        return;
    }
    ++recordCounter;
    ShowStatus("已存储" + std::to_string(recordCounter) + "条数据");
}

}  // namespace zuz

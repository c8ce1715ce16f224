// The monitor's settings-file and recording operations, over the storage library.
#include <algorithm>
#include <cstring>

#include "core/monitor_core.h"
#include "storage/recording_file.h"
#include "storage/settings_file.h"

namespace zuz {

namespace {

// The channels shown, whose columns the recording writes.
std::span<const ChannelReading> Shown(const std::array<ChannelReading, kMaxChannels>& channels,
                                      unsigned count) {
    return {channels.data(), std::min<std::size_t>(count, channels.size())};
}

std::string RecordingReason(int error) {
    switch (error) {
        case kRecordingNotRegularFile:
            return "不是普通文件";
        case kRecordingInUse:
            return "文件被其他程序占用";
        case kRecordingReplaced:
            return "已被其他文件替换";
        default:
            // The C library's words, in the user's language (see SystemTextsAsUtf8).
            return std::strerror(error);
    }
}

std::string OpenFailureText(const std::string& path, int error) {
    return "创建/打开存储文件失败: " + path + " (" + RecordingReason(error) + ")";
}

std::string WriteFailureText(const std::string& path, int error) {
    return "写入存储文件失败: " + path + " (" + RecordingReason(error) + ")";
}

}  // namespace

bool MonitorCore::LoadFixedAddresses() {
    return zuz::LoadFixedAddresses(kSettingsFileName, bus.addressTable, channels, *this,
                                   &settingsFailure_);
}

void MonitorCore::ReadSettingsDialogFields(SettingsFields& fields) {
    ReadSettingsIntoFields(kSettingsFileName, fields, host_);
}

void MonitorCore::WriteSettingsDialogFields(const SettingsFields& fields) {
    WriteSettingsFromFields(kSettingsFileName, fields, host_);
}

void MonitorCore::ToggleRecording(bool ticked) {
    saveDataTicked = ticked;
    if (!ticked) {
        host_.StopTimer(TIMER_RECORD);
        recording_.Close();
        ShowStatus("数据保存结束");
        savePath.clear();
        return;
    }

    auto refuse = [this] {
        saveDataTicked = false;
        host_.SetSaveDataBox(false);
    };
    if (!bus.connected || PortIsLost()) {  // a lost port sends nothing to record
        host_.ShowMessage("请先选择连接主控设备", "存储警告", MessageIcon::Warning);
        refuse();
        return;
    }
    RecordingTarget target = host_.ChosenRecordingTarget();
    if (savePath.empty()) {
        savePath = AutomaticRecordingName(clock_.Now());
        target = {RecordingStart::AutomaticName, std::nullopt};
    }
    const RecordingResult result =
        recording_.Start(savePath, target, RecordingHeaderRows(Shown(channels, bus.channelCount)));
    savePath = recording_.Path();  // an automatic name as taken, with its suffix
    if (result.kind == RecordingResult::Kind::OpenFailed) {
        refuse();
        ShowStatus(OpenFailureText(savePath, result.error));
        return;
    }
    if (result.kind == RecordingResult::Kind::WriteFailed) {
        refuse();
        ShowStatus(WriteFailureText(savePath, result.error));
        return;
    }
    recordCounter = 0;
    rowFailureShown_.clear();
    ShowStatus("创建存储文件成功: " + savePath);
    if (saveInterval != 0) host_.StartTimer(TIMER_RECORD, saveInterval * 1000u);
}

void MonitorCore::WriteDataRow() {
    if (!recording_.IsOpen()) return;  // no recording started
    std::string row;
    AppendRecordingDataRow(row, clock_.Now(), Shown(channels, bus.channelCount));
    const RecordingResult result = recording_.AppendRow(row);
    if (!result.ok()) {
        // Not stored, so not counted; recording stays on and the next event tries again. The
        // window's status line keeps showing the failure; the logger, which prints every
        // status line, gets a failure that repeats itself once.
        const std::string text = WriteFailureText(savePath, result.error);
        if (text != rowFailureShown_) ShowStatus(text);
        rowFailureShown_ = text;
        return;
    }
    rowFailureShown_.clear();
    ++recordCounter;
    // A file that had gone is recording again: say so once, the count follows with the next row.
    ShowStatus(result.recreated ? "存储文件已重新创建: " + savePath
                                : "已存储" + std::to_string(recordCounter) + "条数据");
}

}  // namespace zuz

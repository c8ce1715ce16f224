// The monitor's settings-file and recording operations, over the storage library.
#include <algorithm>
#include <bitset>
#include <vector>

#include "core/monitor_core.h"
#include "core/monitor_texts.h"
#include "storage/recording_file.h"
#include "storage/settings_file.h"

namespace zuz {

namespace {

// The channels shown, whose columns the recording writes.
std::span<const ChannelReading> Shown(const std::array<ChannelReading, kMaxChannels>& channels,
                                      unsigned count) {
    return {channels.data(), std::min<std::size_t>(count, channels.size())};
}

}  // namespace

bool MonitorCore::LoadFixedAddresses() {
    if (LoadFixedAddressesQuietly()) return true;
    ShowStatus(settingsFailure_);
    return false;
}

bool MonitorCore::LoadFixedAddressesQuietly() {
    // The file's entries replace the table's one by one: a file that cannot be read keeps it.
    BusAddressTable table = bus_.AddressTable();
    SettingsAlarmLimits alarms;
    std::vector<AddressKeyFault> addressFaults;
    const IniReadFailure failure =
        zuz::LoadFixedAddresses(kSettingsFileName, table, channels, &alarms, &addressFaults);
    bus_.SetAddressTable(table);
    if (failure == IniReadFailure::None) {
        // A channel whose address does not fit is said once per reading of the file and gets
        // no requests, rather than polling whatever instrument the value wraps to.
        std::bitset<kMaxChannels> skipped;
        for (const AddressKeyFault& fault : addressFaults) {
            ShowStatus(AddressKeyFaultText(fault));
            skipped.set(fault.channel - 1);
        }
        bus_.SetSkippedChannels(skipped);
        TakeFileAlarmLimits(alarms);
        return true;
    }
    settingsFailure_ = SettingsReadFailureText(failure);
    return false;
}

void MonitorCore::ShowKeptAddresses() {
    const BusAddressTable& table = bus_.AddressTable();
    std::vector<std::uint8_t> probed;
    for (unsigned i = 0; i < bus_.ChannelCount() && i < kMaxChannels; ++i)
        if (table[i] >= 1 && table[i] <= kHighestBusAddress) probed.push_back(table[i]);
    ShowStatus(KeptAddressesText(settingsFailure_, probed));
}

void MonitorCore::ReadSettingsDialogFields(SettingsFields& fields, IMessageBoxes& boxes) {
    const IniReadFailure failure = ReadSettingsIntoFields(kSettingsFileName, fields);
    if (failure != IniReadFailure::None)
        boxes.ShowMessage(SettingsReadFailureText(failure), kSettingsCaption, MessageIcon::Warning);
}

int MonitorCore::WriteSettingsDialogFields(const SettingsFields& fields, IMessageBoxes& boxes) {
    const int keysNotStored = WriteSettingsFromFields(kSettingsFileName, fields);
    boxes.ShowMessage(SettingsWriteText(keysNotStored), kSettingsCaption,
                      keysNotStored > 0 ? MessageIcon::Warning : MessageIcon::Information);
    return keysNotStored;
}

void MonitorCore::ToggleRecording(bool ticked) {
    saveDataTicked = ticked;
    if (!ticked) {
        recordingPending_ = false;
        host_.StopTimer(TIMER_RECORD);
        recording_.Close();
        ShowStatus("数据保存结束");
        savePath.clear();
        return;
    }

    if (!bus_.Connected() || PortIsLost()) {  // a lost port sends nothing to record
        host_.ShowMessage("请先选择连接主控设备", "存储警告", MessageIcon::Warning);
        RefuseRecording();
        return;
    }
    if (bus_.Finding()) {
        // The header names each channel's instrument, and the instruments are not all known
        // yet: the file is started (header first, no row before it) when finding is over.
        recordingPending_ = true;
        ShowStatus(kRecordingAfterScanText);
        return;
    }
    StartRecording();
}

void MonitorCore::RefuseRecording() {
    saveDataTicked = false;
    recordingPending_ = false;
    host_.SetSaveDataBox(false);
}

void MonitorCore::StartRecording() {
    recordingPending_ = false;
    if (rotation != RecordingPeriod::None) {
        rotationBase_ = savePath;
        recordCounter = 0;
        rowFailureShown_.clear();
        if (!StartPeriodFile(clock_.Now())) {
            RefuseRecording();
            return;
        }
        if (saveInterval != 0) host_.StartTimer(TIMER_RECORD, saveInterval * 1000u);
        return;
    }
    RecordingTarget target = host_.ChosenRecordingTarget();
    if (savePath.empty()) {
        savePath = AutomaticRecordingName(clock_.Now());
        target = {RecordingStart::AutomaticName, std::nullopt};
    }
    const RecordingResult result = recording_.Start(
        savePath, target, RecordingHeaderRows(Shown(channels, bus_.ChannelCount())));
    savePath = recording_.Path();  // an automatic name as taken, with its suffix
    if (result.kind == RecordingResult::Kind::OpenFailed) {
        RefuseRecording();
        ShowStatus(RecordingOpenFailureText(savePath, result.error));
        return;
    }
    if (result.kind == RecordingResult::Kind::WriteFailed) {
        RefuseRecording();
        ShowStatus(RecordingWriteFailureText(savePath, result.error));
        return;
    }
    recordCounter = 0;
    rowFailureShown_.clear();
    ShowStatus("创建存储文件成功: " + savePath);
    if (saveInterval != 0) host_.StartTimer(TIMER_RECORD, saveInterval * 1000u);
}

bool MonitorCore::StartPeriodFile(std::chrono::system_clock::time_point now) {
    const PeriodStart period = PeriodStartOf(rotation, now);
    const std::string path = rotationBase_.empty() ? AutomaticPeriodName(period)
                                                   : PeriodPath(rotationBase_, rotation, period);
    // Made new, with the next suffix while the name is taken (a logger started again within
    // the period): a period's file never takes rows of another run.
    const RecordingResult result =
        recording_.Start(path, {RecordingStart::AutomaticName, std::nullopt},
                         RecordingHeaderRows(Shown(channels, bus_.ChannelCount())));
    savePath = recording_.Path();
    if (!result.ok()) {
        ShowRowFailure(result.kind == RecordingResult::Kind::OpenFailed
                           ? RecordingOpenFailureText(savePath, result.error)
                           : RecordingWriteFailureText(savePath, result.error));
        return false;
    }
    period_ = period;
    ShowStatus("创建存储文件成功: " + savePath);
    return true;
}

void MonitorCore::ShowRowFailure(const std::string& text) {
    // The window's status line keeps showing the failure; the logger, which prints every
    // status line, gets a failure that repeats itself once.
    if (text != rowFailureShown_) ShowStatus(text);
    rowFailureShown_ = text;
}

void MonitorCore::ReopenRecording() {
    if (!recording_.IsOpen()) return;
    const RecordingResult result = recording_.Reopen();
    savePath = recording_.Path();
    if (result.kind == RecordingResult::Kind::OpenFailed)
        ShowStatus(RecordingOpenFailureText(savePath, result.error));
    else if (result.kind == RecordingResult::Kind::WriteFailed)
        ShowStatus(RecordingWriteFailureText(savePath, result.error));
    else if (result.beside)
        ShowStatus(RecordingBesideText(savePath));
    else
        ShowStatus("存储文件已重新打开: " + savePath);
}

void MonitorCore::WriteGapRow() {
    if (!saveDataTicked || !recording_.IsOpen()) return;
    std::string row;
    AppendRecordingGapRow(row, clock_.Now(), Shown(channels, bus_.ChannelCount()).size());
    // Not a reading: not counted. A mark that cannot be written is not said either: the status
    // line is about to say that the port is lost, and the next row says what the file does.
    const RecordingResult result = recording_.AppendRow(row);
    savePath = recording_.Path();
    if (result.beside) ShowStatus(RecordingBesideText(savePath));
}

void MonitorCore::WriteDataRow() {
    if (recordingPending_) return;  // no header yet
    const auto now = clock_.Now();
    if (rotation != RecordingPeriod::None && saveDataTicked &&
        (!recording_.IsOpen() || PeriodStartOf(rotation, now) != period_)) {
        // A new period: its row opens the period's file. One that cannot be started takes no
        // row; the next row tries again.
        if (!StartPeriodFile(now)) return;
    }
    if (!recording_.IsOpen()) return;  // no recording started
    // A row after a pause of the process (or the machine's sleep) finds readings from before it.
    bus_.MarkOldReadingsStale();
    std::string row;
    AppendRecordingDataRow(row, now, Shown(channels, bus_.ChannelCount()));
    const RecordingResult result = recording_.AppendRow(row);
    savePath = recording_.Path();
    // Another file took the path: the rows go on beside it, said once.
    if (result.beside) ShowStatus(RecordingBesideText(savePath));
    if (!result.ok()) {
        // Not stored, so not counted; recording stays on and the next event tries again.
        ShowRowFailure(RecordingWriteFailureText(savePath, result.error));
        return;
    }
    rowFailureShown_.clear();
    ++recordCounter;
    // A file that had gone is recording again: say so once, the count follows with the next row.
    if (result.beside) return;
    ShowStatus(result.recreated ? "存储文件已重新创建: " + savePath
                                : "已存储" + std::to_string(recordCounter) + "条数据");
}

}  // namespace zuz

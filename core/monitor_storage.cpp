// The monitor's settings-file and recording operations, over the storage library.
#include <algorithm>
#include <bitset>
#include <vector>

#include "core/monitor_core.h"
#include "core/monitor_texts.h"
#include "storage/recording_writer.h"
#include "storage/settings_file.h"

namespace zuz {

namespace {

// The channels shown, whose columns the recording writes.
std::span<const ChannelReading> Shown(const std::array<ChannelReading, kMaxChannels>& channels_,
                                      unsigned count) {
    return {channels_.data(), std::min<std::size_t>(count, channels_.size())};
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
    const IniReadFailure failure = zuz::LoadFixedAddresses(session_.paths.settingsFile, table,
                                                           channels_, &alarms, &addressFaults);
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
        alarms_.TakeFileLimits(alarms);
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
    const IniReadFailure failure = ReadSettingsIntoFields(session_.paths.settingsFile, fields);
    if (failure != IniReadFailure::None)
        boxes.ShowMessage(SettingsReadFailureText(failure), kSettingsCaption, MessageIcon::Warning);
}

int MonitorCore::WriteSettingsDialogFields(const SettingsFields& fields, IMessageBoxes& boxes) {
    const int keysNotStored = WriteSettingsFromFields(session_.paths.settingsFile, fields);
    boxes.ShowMessage(SettingsWriteText(keysNotStored), kSettingsCaption,
                      keysNotStored > 0 ? MessageIcon::Warning : MessageIcon::Information);
    return keysNotStored;
}

void MonitorCore::ToggleRecording(bool ticked) {
    saveDataTicked_ = ticked;
    if (!ticked) {
        recordingPending_ = false;
        timers_.Stop(TIMER_RECORD);
        // Every row given is on the disk (or failed) and said before the recording ends.
        FinishRecordingWrites();
        recording_.Close();
        ShowStatus("数据保存结束");
        savePath_.clear();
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
    saveDataTicked_ = false;
    recordingPending_ = false;
    host_.SetSaveDataBox(false);
}

void MonitorCore::StartRecording() {
    recordingPending_ = false;
    RecordingTarget target = host_.ChosenRecordingTarget();
    if (rotation_ != RecordingPeriod::None) {
        rotationBase_ = savePath_;
        // Made new, with the next suffix while the name is taken (a logger started again
        // within the period): a period's file never takes rows of another run.
        savePath_ = PeriodFileName(clock_.Now());
        target = {RecordingStart::AutomaticName, std::nullopt};
    } else if (savePath_.empty()) {
        savePath_ = InRecordingFolder(AutomaticRecordingName(clock_.Now()));
        target = {RecordingStart::AutomaticName, std::nullopt};
    }
    const RecordingResult result = recording_.Start(
        savePath_, target, RecordingHeaderRows(Shown(channels_, bus_.ChannelCount())), &savePath_);
    if (!result.ok()) {
        RefuseRecording();
        // savePath keeps the name tried, an automatic one with its suffix.
        ShowStatus(RecordingFailureText(savePath_, result));
        return;
    }
    recordCounter_ = 0;
    rowFailureShown_.clear();
    ShowStatus("创建存储文件成功: " + savePath_);
    if (saveInterval_ != 0) timers_.Start(TIMER_RECORD, saveInterval_ * 1000u);
}

std::string MonitorCore::PeriodFileName(std::chrono::system_clock::time_point when) const {
    const PeriodStart period = PeriodStartOf(rotation_, when);
    return rotationBase_.empty() ? InRecordingFolder(AutomaticPeriodName(period))
                                 : PeriodPath(rotationBase_, rotation_, period);
}

int MonitorCore::StartRecordingThread() {
    return recording_.StartThread();
}

void MonitorCore::FinishRecordingWrites() {
    recording_.Finish();
    OnRecordingWritten();
}

void MonitorCore::OnRecordingWritten() {
    for (const RecordingWriter::Outcome& outcome : recording_.TakeOutcomes())
        ReportRecordingOutcome(outcome);
}

void MonitorCore::ReportRecordingOutcome(const RecordingWriter::Outcome& outcome) {
    using Job = RecordingWriter::Job;
    const RecordingResult& result = outcome.result;
    // Only while the recording runs: a late outcome never says anything about a new one.
    if (!recording_.Started()) return;
    savePath_ = outcome.path;
    // Another file took the path: the rows go on beside it, said once.
    if (result.beside) ShowStatus(RecordingBesideText(savePath_));
    switch (outcome.job) {
        case Job::PeriodStart:
            // A new period's file; one that cannot be started took no row, the next tries again.
            if (result.ok())
                ShowStatus("创建存储文件成功: " + savePath_);
            else
                ShowRowFailure(RecordingFailureText(savePath_, result));
            return;
        case Job::Gap:
            // Not a reading: not counted. A mark that cannot be written is not said either:
            // the status line has said that the port is lost, and the next row says what the
            // file does.
            return;
        case Job::Reopen:
            if (!result.ok())
                ShowStatus(RecordingFailureText(savePath_, result));
            else if (!result.beside)
                ShowStatus("存储文件已重新打开: " + savePath_);
            return;
        case Job::Row:
            break;
    }
    if (!result.ok()) {
        // Not stored, so not counted; recording stays on and the next event tries again.
        ShowRowFailure(RecordingWriteFailureText(savePath_, result.error));
        return;
    }
    rowFailureShown_.clear();
    ++recordCounter_;
    // A file that had gone is recording again: say so once, the count follows with the next row.
    if (result.beside) return;
    ShowStatus(result.recreated ? "存储文件已重新创建: " + savePath_
                                : "已存储" + std::to_string(recordCounter_) + "条数据");
}

void MonitorCore::ShowRowFailure(const std::string& text) {
    // The window's status line keeps showing the failure; the logger, which prints every
    // status line, gets a failure that repeats itself once.
    if (text != rowFailureShown_) ShowStatus(text);
    rowFailureShown_ = text;
}

void MonitorCore::ReopenRecording() {
    if (!recording_.Started()) return;
    // After the rows given before it: they stay in the file they were meant for.
    recording_.Reopen();
    OnRecordingWritten();
}

void MonitorCore::WriteGapRow() {
    if (!saveDataTicked_ || !recording_.Started()) return;
    std::string row;
    AppendRecordingGapRow(row, clock_.Now(), Shown(channels_, bus_.ChannelCount()).size());
    recording_.AppendGapRow(std::move(row));
    OnRecordingWritten();
}

void MonitorCore::WriteDataRow() {
    if (recordingPending_) return;      // no header yet
    if (!recording_.Started()) return;  // no recording started
    // A row after a pause of the process (or the machine's sleep) finds readings from before it.
    bus_.MarkOldReadingsStale();
    const auto now = clock_.Now();
    std::string row;
    AppendRecordingDataRow(row, now, Shown(channels_, bus_.ChannelCount()));
    // Written and synced off this thread (the polling's) when the host started the writer's
    // thread; counted and said when it is on the disk (OnRecordingWritten).
    if (rotation_ != RecordingPeriod::None)
        // Each row goes into the file of the period its time falls in; the first row of a new
        // period starts that period's file.
        recording_.AppendPeriodRow(PeriodFileName(now),
                                   RecordingHeaderRows(Shown(channels_, bus_.ChannelCount())),
                                   std::move(row));
    else
        recording_.AppendRow(std::move(row));
    OnRecordingWritten();
}

}  // namespace zuz

#include "core/recorder.h"

#include <algorithm>

#include "core/monitor_texts.h"
#include "storage/recording_rows.h"

namespace zuz {

std::span<const ChannelReading> Recorder::Shown() const {
    return {channels_.data(), std::min<std::size_t>(bus_.ChannelCount(), channels_.size())};
}

void Recorder::Toggle(bool ticked) {
    saveDataTicked_ = ticked;
    if (!ticked) {
        recordingPending_ = false;
        timers_.Stop(TIMER_RECORD);
        // Every row given is on the disk (or failed) and said before the recording ends.
        FinishWrites();
        recording_.Close();
        core_.ShowStatus("数据保存结束", {});
        savePath_.clear();
        return;
    }

    if (!bus_.Connected() || core_.PortIsLost()) {  // a lost port sends nothing to record
        host_.ShowMessage("请先选择连接主控设备", "存储警告", MessageIcon::Warning);
        Refuse();
        return;
    }
    if (bus_.Finding()) {
        // The header names each channel's instrument, and the instruments are not all known
        // yet: the file is started (header first, no row before it) when finding is over.
        recordingPending_ = true;
        core_.ShowStatus(kRecordingAfterScanText, {});
        return;
    }
    Start();
}

void Recorder::EndWithConnection() {
    if (!saveDataTicked_) return;
    // Unticked first: a window whose box handler runs at SetSaveDataBox finds it done.
    saveDataTicked_ = false;
    host_.SetSaveDataBox(false);
    Toggle(false);
}

void Recorder::Refuse() {
    saveDataTicked_ = false;
    recordingPending_ = false;
    host_.SetSaveDataBox(false);
}

void Recorder::Start() {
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
    const RecordingResult result =
        recording_.Start(savePath_, target, RecordingHeaderRows(Shown()), &savePath_);
    if (!result.ok()) {
        Refuse();
        // savePath keeps the name tried, an automatic one with its suffix.
        core_.ShowStatus(RecordingFailureText(savePath_, result), kError);
        return;
    }
    recordCounter_ = 0;
    rowFailureShown_.clear();
    core_.ShowStatus("创建存储文件成功: " + savePath_, {});
    if (saveInterval_ != 0) timers_.Start(TIMER_RECORD, saveInterval_ * 1000u);
}

std::string Recorder::PeriodFileName(std::chrono::system_clock::time_point when) const {
    const PeriodStart period = PeriodStartOf(rotation_, when);
    return rotationBase_.empty() ? InRecordingFolder(AutomaticPeriodName(period))
                                 : PeriodPath(rotationBase_, rotation_, period);
}

void Recorder::ResumeAfterLoss() {
    if (Running() && saveInterval_ != 0) timers_.Start(TIMER_RECORD, saveInterval_ * 1000u);
}

void Recorder::OnBusEvent(const BusEvent& event) {
    switch (event.kind) {
        case BusEventKind::FindingOver:
            // A recording ticked while finding: its header can name the instruments now.
            if (recordingPending_ && saveDataTicked_) Start();
            return;
        case BusEventKind::RotationComplete:
            if (saveDataTicked_ && saveInterval_ == 0) WriteDataRow();
            return;
        case BusEventKind::PortLosing:
            // Nothing new comes in: timed rows would only repeat the last values with new
            // times. The Save data box stays as it is, and Disconnect ends the recording.
            timers_.Stop(TIMER_RECORD);
            WriteGapRow();
            // The rows on their way are counted before the loss is said, as they were taken
            // before it (nothing is polled now that a wait for the disk could hold up).
            FinishWrites();
            return;
        case BusEventKind::PortLost:
        case BusEventKind::PortRestored:
        case BusEventKind::Disconnected:
            return;
    }
}

void Recorder::FinishWrites() {
    recording_.Finish();
    OnWritten();
}

void Recorder::OnWritten() {
    for (const RecordingWriter::Outcome& outcome : recording_.TakeOutcomes())
        ReportOutcome(outcome);
}

void Recorder::ReportOutcome(const RecordingWriter::Outcome& outcome) {
    using Job = RecordingWriter::Job;
    const RecordingResult& result = outcome.result;
    const bool beside = outcome.change == RecordingFileChange::Beside;
    // Only while the recording runs: a late outcome never says anything about a new one.
    if (!recording_.Started()) return;
    savePath_ = outcome.path;
    // Another file took the path: the rows go on beside it, said once.
    if (beside) core_.ShowStatus(RecordingBesideText(savePath_), kWarning);
    switch (outcome.job) {
        case Job::PeriodStart:
            // A new period's file; one that cannot be started took no row, the next tries again.
            if (result.ok())
                core_.ShowStatus("创建存储文件成功: " + savePath_, {});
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
                core_.ShowStatus(RecordingFailureText(savePath_, result), kError);
            else if (!beside)
                core_.ShowStatus("存储文件已重新打开: " + savePath_, {});
            return;
        case Job::Row:
            break;
    }
    if (!result.ok()) {
        // Not stored, so not counted; recording stays on and the next event tries again.
        ShowRowFailure(RecordingRowFailureText(savePath_, result));
        return;
    }
    rowFailureShown_.clear();
    ++recordCounter_;
    // A file that had gone is recording again: say so once, the count follows with the next row.
    if (beside) return;
    if (outcome.change == RecordingFileChange::Recreated)
        core_.ShowStatus("存储文件已重新创建: " + savePath_, kWarning);
    else
        core_.ShowStatus("已存储" + std::to_string(recordCounter_) + "条数据",
                         {StatusLevel::Info, StatusSubject::RowsStored});
}

void Recorder::ShowRowFailure(const std::string& text) {
    // The window's status line keeps showing the failure; the logger, which prints every
    // status line, gets a failure that repeats itself once.
    if (text != rowFailureShown_) core_.ShowStatus(text, kError);
    rowFailureShown_ = text;
}

void Recorder::Reopen() {
    if (!recording_.Started()) return;
    // After the rows given before it: they stay in the file they were meant for.
    recording_.Reopen();
    OnWritten();
}

void Recorder::WriteGapRow() {
    if (!Running()) return;
    std::string row;
    AppendRecordingGapRow(row, clock_.Now(), Shown().size());
    recording_.AppendGapRow(std::move(row));
    OnWritten();
}

void Recorder::WriteDataRow() {
    if (recordingPending_) return;      // no header yet
    if (!recording_.Started()) return;  // no recording started
    // A row after a pause of the process (or the machine's sleep) finds readings from before it.
    bus_.MarkOldReadingsStale();
    const auto now = clock_.Now();
    std::string row;
    AppendRecordingDataRow(row, now, Shown());
    // Written and synced off this thread (the polling's) when the host started the writer's
    // thread; counted and said when it is on the disk (OnWritten).
    if (rotation_ != RecordingPeriod::None)
        // Each row goes into the file of the period its time falls in; the first row of a new
        // period starts that period's file.
        recording_.AppendPeriodRow(PeriodFileName(now), RecordingHeaderRows(Shown()),
                                   std::move(row));
    else
        recording_.AppendRow(std::move(row));
    OnWritten();
}

}  // namespace zuz

// One bus's recording: started by the Save data box (at once, or when finding is over so that
// its header names the instruments), one row of every shown channel's text at each recording
// tick (TIMER_RECORD) or complete rotation, each row in its period's own file with a rotation,
// a gap mark where the port was lost, the path taken again after log rotation, and what the
// writer's thread did said in the status line once it is on the disk.
//
// A sink of the core, added first: the bus's events bring the end of finding, the rotations
// and the moment a loss is about to be said (PortLosing), so that the gap mark and the rows
// before it are in the file before the status line says the port is lost.
//
// Call on the host's one thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/host.h"
#include "core/monitor_host.h"
#include "core/session_config.h"
#include "core/status_report.h"
#include "protocol/bus_cycle.h"
#include "reading/channel_reading.h"
#include "reading/channel_sink.h"
#include "storage/recording_period.h"
#include "storage/recording_writer.h"

namespace zuz {

// What the recorder asks of the core around it.
class IRecorderHost {
public:
    virtual ~IRecorderHost() = default;
    // The status line: the text, stamped with the time; `note` says how it is meant.
    virtual void ShowStatus(const std::string& text, StatusNote note) = 0;
    // Connected, with the port gone (see MonitorCore::PortIsLost).
    virtual bool PortIsLost() const = 0;
};

class Recorder final : public IChannelSink {
public:
    Recorder(IMonitorHost& host, IRecorderHost& core, const IClock& clock, BusCycle& bus,
             const std::array<ChannelReading, kMaxChannels>& channels, SessionTimers timers,
             const SessionPaths& paths)
        : host_(host),
          core_(core),
          clock_(clock),
          bus_(bus),
          channels_(channels),
          timers_(timers),
          paths_(paths) {}
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void SetSavePath(const std::string& path) { savePath_ = path; }
    void SetSaveInterval(std::uint8_t seconds) { saveInterval_ = seconds; }
    void SetRotation(RecordingPeriod period) { rotation_ = period; }
    const std::string& SavePath() const { return savePath_; }
    std::uint8_t SaveInterval() const { return saveInterval_; }
    RecordingPeriod Rotation() const { return rotation_; }
    std::uint32_t RecordCount() const { return recordCounter_; }
    bool SaveDataTicked() const { return saveDataTicked_; }
    // Ticked, and its file started: rows go into SavePath().
    bool Running() const { return saveDataTicked_ && recording_.Started(); }

    // See MonitorCore::ToggleRecording, ReopenRecording, WriteDataRow, StartRecordingThread and
    // OnRecordingWritten.
    void Toggle(bool ticked);
    void Reopen();
    void WriteDataRow();
    int StartThread() { return recording_.StartThread(); }
    void OnWritten();
    // Waits until the rows given so far are on the disk (or failed) and says them.
    void FinishWrites();
    // The connection ends: a ticked box is unticked (on the screen too) and the recording ends.
    void EndWithConnection();
    // A lost port is back: the timed rows go on.
    void ResumeAfterLoss();

    // IChannelSink: rows are made from the channel records at their times, not from events.
    void OnChannelEvent(const ChannelEvent& /*event*/) override {}
    void OnBusEvent(const BusEvent& event) override;

private:
    // The channels shown, whose columns the recording writes.
    std::span<const ChannelReading> Shown() const;
    // An automatic recording name in the session's folder.
    std::string InRecordingFolder(const std::string& name) const {
        return InFolder(paths_.recordingFolder, name);
    }
    // The name of the file of the rotation's period that holds `when`.
    std::string PeriodFileName(std::chrono::system_clock::time_point when) const;
    // The start steps from the file on (the checks of Toggle done), and the box unticked again
    // when a start is refused.
    void Start();
    void Refuse();
    void WriteGapRow();
    void ReportOutcome(const RecordingWriter::Outcome& outcome);
    void ShowRowFailure(const std::string& text);

    IMonitorHost& host_;
    IRecorderHost& core_;
    const IClock& clock_;
    BusCycle& bus_;
    const std::array<ChannelReading, kMaxChannels>& channels_;
    SessionTimers timers_;
    const SessionPaths& paths_;

    std::uint8_t saveInterval_ = 0;
    // A new recording file at each local hour or day (the logger's --rotate). Each row goes
    // into the file of the period its time stamp falls in.
    RecordingPeriod rotation_ = RecordingPeriod::None;
    std::string savePath_;
    std::uint32_t recordCounter_ = 0;
    bool saveDataTicked_ = false;    // the Save data box
    RecordingWriter recording_;      // started from a successful start to the stop
    bool recordingPending_ = false;  // ticked while finding: starts when finding is over
    std::string rowFailureShown_;    // the last row failure said, until a row is written
    std::string rotationBase_;       // with a rotation: the chosen path, empty for automatic names
};

}  // namespace zuz

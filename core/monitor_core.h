// The monitor's state and behaviour, without any window: the channels, the scan and poll
// cycle, the connection steps, the settings file and the recording. A façade over parts with
// one job each (ConnectionSupervisor, Recorder, HistoryKeeper, AlarmBoard): it keeps the order
// of their steps and the texts the user reads. The desktop window and the headless logger each
// host one in a BusSession; tests host one with a fake clock and a simulated bus.
//
// Call on the host's one thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/alarm_board.h"
#include "core/alarm_state.h"
#include "core/bus_statistics.h"
#include "core/connection_supervisor.h"
#include "core/frame_trace.h"
#include "core/history_keeper.h"
#include "core/line_choices.h"
#include "core/local_time.h"
#include "core/monitor_host.h"
#include "core/reading_history.h"
#include "core/recorder.h"
#include "core/session_config.h"
#include "protocol/bus_cycle.h"
#include "protocol/port_event.h"
#include "reading/channel_reading.h"
#include "reading/channel_sink.h"
#include "storage/recording_period.h"

namespace zuz {

struct SettingsFields;       // storage/settings_file.h
struct SettingsAlarmLimits;  // storage/settings_file.h

// The recording's settings as the settings dialog gives them.
struct RecordingSettings {
    std::string savePath;           // UTF-8; empty: the recording picks its own file name
    std::uint8_t saveInterval = 0;  // seconds between rows; 0: one row per poll rotation
};

class MonitorCore : private IBusCycleHost, private IAlarmBoardHost, private IRecorderHost {
public:
    // `session`: the files this core keeps and the base of its timer ids (BusSession).
    MonitorCore(IMonitorHost& host, const IClock& clock, const SessionConfig& session = {});
    MonitorCore(const MonitorCore&) = delete;
    MonitorCore& operator=(const MonitorCore&) = delete;

    void SetPort(IBytePort* port) { bus_.SetPort(port); }
    const SessionConfig& Session() const { return session_; }
    // Where the debug trace of the frames goes (frame_trace.h); nullptr (the default) for none.
    // `sink` must outlive the core or be unset first.
    void SetFrameTrace(IFrameTraceSink* sink) { frameTrace_ = sink; }

    // Everything that consumes the channels' events (a reading, an identity, a stale channel,
    // the end of a connection) and the bus's (finding over, a rotation, a lost or restored
    // port, the end of a connection): called in the order added, after the core's own (the
    // history, then the alarms), on the host's thread. `sink` must outlive the core or be
    // removed first.
    void AddSink(IChannelSink& sink) { sinks_.push_back(&sink); }
    void RemoveSink(IChannelSink& sink) { std::erase(sinks_, &sink); }

    // The channels' reading records (a panel attaches itself as a record's view).
    const std::array<ChannelReading, kMaxChannels>& Channels() const { return channels_; }
    // Puts channels 0 .. count-1 back to their placeholders (see ChannelReading::Reset).
    void ResetChannels(unsigned count);
    // Every reading of every channel with its wall-clock time, as the panel shows its value;
    // overloads as such, and a gap where a channel went stale, the port was lost or the
    // connection ended (see HistoryKeeper).
    const ReadingHistory& History() const { return history_.History(); }
    // The title and unit (ChannelReading::TitleText, UnitText) that a channel's latest reading
    // in the history came under; empty before its first. They outlive the panel's own, which
    // go back to placeholders at a disconnect or a lost port, so a trend names its data still.
    using HistoryLabel = HistoryKeeper::Label;
    const HistoryLabel& HistoryLabelOf(unsigned channel) const { return history_.LabelOf(channel); }
    // Whether readings enter the history (on by default). A host that shows no trends (the
    // logger) turns it off, and the history stays empty instead of growing to its bound.
    void SetKeepHistory(bool on) { history_.SetKeep(on); }

    // What the host chose; read back with the accessors below. The channel count stays as it
    // is while connected (the window's layout and the logger's options fix it before).
    void SetPortName(const std::string& name) { connection_.SetPortName(name); }
    void SetSavePath(const std::string& path) { recorder_.SetSavePath(path); }
    void SetSaveInterval(std::uint8_t seconds) { recorder_.SetSaveInterval(seconds); }
    // Reopen a lost port by its name (on by default; the logger's --no-reconnect turns it off).
    void SetReconnect(bool on) { connection_.SetReconnect(on); }
    // How the next connection paces its requests (PollPace: the 50 ms schedule by default, a
    // paced interval, or fast: each reply sends the next request).
    void SetPollPace(const PollPace& pace) { connection_.SetPace(pace); }
    const PollPace& Pace() const { return connection_.Pace(); }
    bool Reconnects() const { return connection_.Reconnects(); }
    void SetRotation(RecordingPeriod period) { recorder_.SetRotation(period); }

    const std::string& PortName() const { return connection_.PortName(); }
    const std::string& SavePath() const { return recorder_.SavePath(); }
    std::uint8_t SaveInterval() const { return recorder_.SaveInterval(); }
    RecordingPeriod Rotation() const { return recorder_.Rotation(); }
    // Rows stored since the recording started.
    std::uint32_t RecordCount() const { return recorder_.RecordCount(); }
    // The Save data box as the core has it.
    bool SaveDataTicked() const { return recorder_.SaveDataTicked(); }

    // The status line: the local time and the text; `note` says how it is meant.
    void ShowStatus(const std::string& text, StatusNote note = {}) override;

    // Connect button: connects when disconnected, disconnects otherwise.
    void ToggleConnection(unsigned baudRate);
    // Opens the port and sets it up at baudRate (8N1). Returns true when the port opened.
    bool Connect(unsigned baudRate);
    void Disconnect();

    // Timer messages, by the host's id (the session's base added): 17 writes a row, 18 scans,
    // 20 polls, 21 reopens a lost port; other identifiers do nothing. The
    // scan and poll timers are re-armed at every tick so that two requests are never less than
    // a period apart (see RequestPacer): a tick too soon after the last request waits.
    void OnTimer(unsigned hostId);
    // What the port said. Bytes are read first; a port that has gone then ends the scan and
    // poll. Line errors change nothing: a damaged frame fails its checksum and is dropped.
    void OnPortEvent(const PortEvent& event);
    // The port is gone while connected (unplugged, far end closed, failing reads, a request it
    // did not take in time): the scan and poll stop, the status line says why and the host is
    // told. The connection stays until Disconnect, which closes the port as usual.
    //
    // With `reconnect` on, the port is closed and reopened by the same name once a second
    // (TIMER_RECONNECT), quietly, until it opens or Disconnect ends the connection. When it
    // opens, the status line says so, the channels in use are probed again by their addresses
    // (BusCycle::ResumeFinding) and polling and recording go on as before.
    //
    // A recording that runs gets a gap mark (AppendRecordingGapRow) at the moment of the loss,
    // and every channel in use is stale until its instrument answers again.
    void PortLost(const std::string& reason);
    // True from PortLost until the port is back or the next Connect: the port is gone, the
    // connection not yet ended. No rows are recorded meanwhile (the recording timer stops) and
    // no recording starts.
    bool PortIsLost() const override { return bus_.Connected() && connection_.Lost(); }

    // The channel count and the fixed-address mode, while disconnected.
    void SetBusSettings(const BusCycleSettings& settings) { bus_.SetSettings(settings); }
    unsigned ChannelCount() const { return bus_.ChannelCount(); }
    // The port is open (from Connect until Disconnect, a lost port included).
    bool Connected() const { return bus_.Connected(); }
    // The scan and poll cycle's state, read-only: the instruments found, the address table,
    // the rotation, the frame receiver.
    const BusCycle& Bus() const { return bus_; }
    // The bus's figures since the last Connect (bus_statistics.h), as they are now.
    BusTrafficSnapshot Statistics() const;

    // Settings file: fills the address table and the remarks from the session's Settings.ini
    // (SessionPaths::settingsFile; by default in the working directory), or from the settings
    // given with the session in its place (SessionConfig::givenSettings), which never fail.
    // False, and the status line says why (SettingsReadFailureText), when the file is missing
    // or cannot be read.
    bool LoadFixedAddresses();
    // Connect in fixed-address mode reloads the file too; one that cannot be read then keeps
    // the table as it was, and the status line says so after the connect's own line, with the
    // addresses that will be probed (KeptAddressesText), so that it stays the last word.
    // Fixed address box just toggled to `ticked`. Returns the mode now in force.
    bool SetFixedAddressBox(bool ticked);

    // The settings dialog's "读出配置" and "写入配置" over its forty fields, on Settings.ini in
    // the session's path. A file that cannot be read changes no field and shows why (see
    // SettingsReadFailureText) / "配置信息" (warning); a write shows "写入配置成功！" /
    // "配置信息" (information), or once "写入配置出错！" / "配置信息" (warning) when any key was
    // not stored, and returns the number of keys not stored. The messages go to `boxes` (the
    // dialog's own, over the dialog), by default the host's.
    void ReadSettingsDialogFields(SettingsFields& fields, IMessageBoxes& boxes);
    void ReadSettingsDialogFields(SettingsFields& fields) {
        ReadSettingsDialogFields(fields, host_);
    }
    int WriteSettingsDialogFields(const SettingsFields& fields, IMessageBoxes& boxes);
    int WriteSettingsDialogFields(const SettingsFields& fields) {
        return WriteSettingsDialogFields(fields, host_);
    }

    // The save path and interval that the next recording takes (the settings dialog's OK).
    void SetRecordingSettings(const RecordingSettings& settings) {
        recorder_.SetSavePath(settings.savePath);
        recorder_.SetSaveInterval(settings.saveInterval);
    }

    // Save data box just toggled to `ticked` (the host has already changed the box). With a
    // rotation, savePath (or the automatic name when empty) names the files of the periods,
    // and savePath then holds the file of the current period. Ticked while the instruments are
    // being found, the recording starts when finding is over (kRecordingAfterScanText says so
    // at once), so that its header names the instruments found; no row comes before it.
    void ToggleRecording(bool ticked) { recorder_.Toggle(ticked); }
    // Takes the recording's path again (log rotation moved the file away and asks for it):
    // see RecordingFile::Reopen. Said in the status line; nothing while not recording.
    void ReopenRecording() { recorder_.Reopen(); }
    // Appends one row of every channel's value text to the recording file. A row is counted
    // ("已存储N条数据") only once it is on the disk; a row that cannot be written is not counted
    // and is said in the status line, a repeated failure only once until a row is written again.
    void WriteDataRow() { recorder_.WriteDataRow(); }
    // From now on the recording's rows are written and synced on a thread of their own
    // (RecordingWriter), so a slow disk never holds up the polling. Returns a descriptor that
    // becomes readable when rows have been stored (or have failed): the host then calls
    // OnRecordingWritten on its thread. -1 when no thread could be started: rows are then
    // written on the host's thread, as they are until this is called.
    int StartRecordingThread() { return recorder_.StartThread(); }
    // Counts and says what the recording's file work has done since the last call, in order.
    // Stopping a recording (and Disconnect) waits for every row given before it ends.
    void OnRecordingWritten() { recorder_.OnWritten(); }

    // Alarms. Each channel has an AlarmState, fed with every reading as its panel shows the value
    // (an overload as such), and with "no data" when the channel goes stale or the port is lost.
    // Every event (raised, cleared, acknowledged) is said in the status line (AlarmEventText),
    // appended to the alarm log (alarm_log.h; a failure said once until a line is written
    // again) and passed to the host (IMonitorHost::OnAlarmEvent). Disconnect puts every channel
    // back to normal quietly: nothing is watched without a connection.
    //
    // Limits come from the settings file with the fixed-address load (LoadFixedAddresses) or
    // from LoadAlarmLimits, and from the host (SetAlarmLimits), whose limits stay over later
    // loads of the file. Changed limits start the channel's on-delay again (AlarmState::SetLimits).
    void SetAlarmLimits(unsigned channel, const AlarmLimits& limits);
    // SetAlarmLimits, and the limits kept in the channel's section of Settings.ini (only its
    // alarm keys change; every other byte of the file stays). A file that cannot be read or
    // written is said in a message box (AlarmLimitsWriteFailureText) and false comes back; the
    // limits hold in the monitor all the same.
    bool StoreAlarmLimits(unsigned channel, const AlarmLimits& limits);
    // The limits from the session's Settings.ini (channels the host has set keep
    // theirs). A missing file means no limits and says nothing; a value that cannot be taken is
    // said (AlarmKeyFaultText). False when the file was there but not read.
    bool LoadAlarmLimits();
    const AlarmState& Alarm(unsigned channel) const { return alarms_.State(channel); }
    void AcknowledgeAlarm(unsigned channel);
    // Where the next alarm line goes: beside the recording while one runs, else the session's
    // alarm log (SessionPaths::alarmLog; by default alarms.csv in the working directory).
    std::string AlarmLogPath() const override;

private:
    friend class MonitorCoreTestAccess;  // tests/support/core_test_access.h

    // The bus cycle holds the channel count, the scan and poll counters, the address table,
    // the connected flag, the fixed-address mode and the frame receiver. Only the core drives
    // it; hosts read it through Bus().
    BusCycle bus_{*this};

    ChannelReading& Channel(unsigned i) override { return channels_[i]; }
    std::chrono::steady_clock::time_point Monotonic() const override { return clock_.Monotonic(); }

    // The state the window shows and the recording takes.
    std::array<ChannelReading, kMaxChannels> channels_;

    // IBusCycleHost: the scan and poll timers are the connection's, which paces them.
    void StartTimer(unsigned id, unsigned periodMs) override {
        connection_.StartCycleTimer(id, periodMs);
    }
    void StopTimer(unsigned id) override { connection_.StopCycleTimer(id); }
    void OnRequestWritten() override { connection_.NoteRequestWritten(); }
    // A port that cannot take a request (failed, or stalled past the write's time limit) is
    // as good as gone.
    void OnRequestWriteFailed(long error) override { PortLost(host_.PortErrorText(error)); }
    void TryReopen();
    void OnRotationComplete() override;
    // The end of a scan says what it found.
    void OnFindingOver(const FindingOutcome& outcome) override;
    void OnFrameSent(std::span<const std::uint8_t> frame) override;
    void OnFrameReceived(std::span<const std::uint8_t> frame, bool checksumOk) override;
    void OnTraffic(TrafficKind kind, int channel) override;
    // The event, stamped with the clock's time, to every sink in order.
    void OnChannelEvent(unsigned channel, ChannelEventKind kind) override;
    void SendBusEvent(BusEventKind kind);
    // IAlarmBoardHost
    void OnAlarmEvent(unsigned channel, const AlarmEvent& event) override {
        host_.OnAlarmEvent(channel, event);
    }

    // LoadFixedAddresses without its status line; settingsFailure_ says why it failed.
    bool LoadFixedAddressesQuietly();
    // "…, the addresses kept" after a failed reload at connect (see LoadFixedAddresses).
    void ShowKeptAddresses();

    std::string settingsFailure_;  // what the last LoadFixedAddresses that failed said

    IMonitorHost& host_;
    const IClock& clock_;
    SessionConfig session_;
    SessionTimers timers_{host_, session_.TimerBase()};  // the core's own numbers
    // Open, lost, reopened; the requests' pace.
    ConnectionSupervisor connection_{host_, clock_, bus_, timers_};
    IFrameTraceSink* frameTrace_ = nullptr;
    BusStatistics statistics_;
    HistoryKeeper history_;
    AlarmBoard alarms_{*this, channels_};
    // The recording: rows, files, the writer's thread.
    Recorder recorder_{host_, *this, clock_, bus_, channels_, timers_, session_.paths};
    std::vector<IChannelSink*> sinks_{&recorder_, &history_, &alarms_};
};

}  // namespace zuz

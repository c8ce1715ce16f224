#include "core/monitor_core.h"

#include <algorithm>

#include "core/monitor_texts.h"
#include "core/status_text.h"

namespace zuz {

MonitorCore::MonitorCore(IMonitorHost& host, const IClock& clock, const SessionConfig& session)
    : host_(host), clock_(clock), session_(session) {}

void MonitorCore::ShowStatus(const std::string& text, StatusNote note) {
    host_.ShowStatus({clock_.Now(), text, note});
}

void MonitorCore::ToggleConnection(unsigned baudRate) {
    if (bus_.Connected())
        Disconnect();
    else
        Connect(baudRate);
}

bool MonitorCore::Connect(unsigned baudRate) {
    if (PortName().empty()) {
        ShowStatus("不存在有效端口，请先插入主控设备", kError);
        return false;
    }
    if (const long error = connection_.Open(baudRate); error != 0) {
        // Say why: a user who is not allowed to open the port otherwise has no clue.
        ShowStatus("打开串口失败: " + PortName() + " (" + host_.PortErrorText(error) + ")", kError);
        return false;
    }
    // A file that cannot be read keeps the table as it was; said after the connect's own line,
    // so that the success does not hide it.
    const bool settingsRead = !bus_.FixedAddressMode() || LoadFixedAddressesQuietly();
    statistics_.Begin(clock_.Monotonic());
    bus_.BeginFinding();
    ShowStatus("连接串口成功，正在扫描设备");
    if (!settingsRead) ShowKeptAddresses();
    return true;
}

void MonitorCore::Disconnect() {
    const bool wasConnected = bus_.Connected();
    recorder_.EndWithConnection();
    connection_.Close();
    ShowStatus("断开串口成功");
    // The line of every channel in use ends here, stale or not (a channel still fresh is stale
    // from now on: a publisher's subscribers would otherwise keep its last reading as current
    // for as long as the publisher stays online).
    if (wasConnected)
        for (unsigned i = 0; i < bus_.FoundCount() && i < kMaxChannels; ++i)
            OnChannelEvent(i, ChannelEventKind::Gap);
    ResetChannels(bus_.FoundCount());
    SendBusEvent(BusEventKind::Disconnected);
}

void MonitorCore::OnPortEvent(const PortEvent& event) {
    if (connection_.Lost()) return;  // nothing from a lost port counts
    // Bytes that came before the port went still count.
    if (event.bytesArrived) bus_.OnBytesArrived();
    // Fast polling: the reply just read sends the next request.
    if (!event.gone) connection_.AfterPortRead();
    if (event.gone) {
        switch (*event.gone) {
            case PortGoneReason::HungUp:
                PortLost("端口已移除或挂断");
                break;
        }
    }
}

void MonitorCore::ResetChannels(unsigned count) {
    for (unsigned i = 0; i < count && i < kMaxChannels; ++i) channels_[i].Reset();
}

void MonitorCore::PortLost(const std::string& reason) {
    if (!connection_.MarkLost()) return;  // no connection, or said already
    // The recording marks the gap and counts the rows on their way before the loss is said.
    SendBusEvent(BusEventKind::PortLosing);
    ShowStatus("串口连接丢失: " + PortName() + " (" + reason + ")",
               {StatusLevel::Warning, StatusSubject::PortLost});
    host_.OnPortLost();
    // Whatever the channels show now is old; a value is fresh again when its instrument answers.
    for (unsigned i = 0; i < bus_.FoundCount() && i < kMaxChannels; ++i) {
        if (channels_[i].Stale()) continue;  // said when it went stale
        channels_[i].SetStale(true);
        OnChannelEvent(i, ChannelEventKind::Stale);
    }
    SendBusEvent(BusEventKind::PortLost);
    connection_.RetryAfterLoss();
}

void MonitorCore::TryReopen() {
    // Quiet: a port that is still away is tried again at the next tick, without a status line.
    if (connection_.TryReopen() != ConnectionSupervisor::Reopen::Reopened) return;
    ShowStatus("串口已恢复: " + PortName(), {StatusLevel::Info, StatusSubject::PortRestored});
    SendBusEvent(BusEventKind::PortRestored);
    host_.OnPortRestored();
    // As Connect does (remarks come back too); a file that cannot be read keeps the table.
    if (bus_.FixedAddressMode() && !LoadFixedAddressesQuietly()) ShowKeptAddresses();
    bus_.ResumeFinding();
    recorder_.ResumeAfterLoss();
}

void MonitorCore::OnTimer(unsigned hostId) {
    if (hostId < session_.TimerBase()) return;  // another session's
    const unsigned id = hostId - session_.TimerBase();
    switch (id) {
        case TIMER_RECORD:
            if (!connection_.Lost())
                WriteDataRow();  // a tick already on its way when the port went
            break;
        case TIMER_SCAN:
        case TIMER_POLL:
            connection_.OnRequestTick(id);
            break;
        case TIMER_RECONNECT:
            TryReopen();
            break;
        default:
            break;
    }
}

void MonitorCore::OnFindingOver(const FindingOutcome& outcome) {
    if (outcome.scanned)
        ShowStatus(ScanOverText(outcome.found), outcome.found > 0 ? StatusNote{} : kWarning);
    // A recording ticked while finding starts here (Recorder, the first sink).
    SendBusEvent(BusEventKind::FindingOver);
    host_.OnFindingOver();
}

void MonitorCore::OnChannelEvent(unsigned channel, ChannelEventKind kind) {
    if (channel >= kMaxChannels) return;
    const ChannelEvent event{channel, kind, clock_.Now(), bus_.AddressTable()[channel],
                             channels_[channel]};
    for (IChannelSink* sink : sinks_) sink->OnChannelEvent(event);
}

void MonitorCore::SendBusEvent(BusEventKind kind) {
    const BusEvent event{kind, clock_.Now(), std::min<unsigned>(bus_.FoundCount(), kMaxChannels)};
    for (IChannelSink* sink : sinks_) sink->OnBusEvent(event);
}

void MonitorCore::OnFrameSent(std::span<const std::uint8_t> frame) {
    if (frameTrace_)
        frameTrace_->WriteTraceLine(FrameTraceLine(clock_.Now(), FrameDirection::Sent, frame));
}

void MonitorCore::OnFrameReceived(std::span<const std::uint8_t> frame, bool checksumOk) {
    if (frameTrace_)
        frameTrace_->WriteTraceLine(
            FrameTraceLine(clock_.Now(), FrameDirection::Received, frame, checksumOk,
                           statistics_.SinceLastRequest(clock_.Monotonic())));
}

void MonitorCore::OnTraffic(TrafficKind kind, int channel) {
    statistics_.OnTraffic(kind, channel, clock_.Monotonic());
    if (kind == TrafficKind::Reply) connection_.NoteReply();
}

BusTrafficSnapshot MonitorCore::Statistics() const {
    return statistics_.Snapshot(bus_.FoundCount(), clock_.Monotonic());
}

void MonitorCore::OnRotationComplete() {
    // With no interval the recording writes its row here (Recorder, the first sink).
    SendBusEvent(BusEventKind::RotationComplete);
}

bool MonitorCore::SetFixedAddressBox(bool ticked) {
    bool fixed = ticked;
    if (ticked && !LoadFixedAddresses()) {
        host_.ShowMessage(settingsFailure_, kFixedAddressCaption, MessageIcon::Warning);
        fixed = false;
    }
    SetBusSettings({bus_.ChannelCount(), fixed});
    return fixed;
}

}  // namespace zuz

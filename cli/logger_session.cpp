#include "cli/logger_session.h"

#include <poll.h>

#include <algorithm>

#include "cli/logger_exit.h"
#include "core/alarm_log.h"
#include "core/monitor_texts.h"
#include "protocol/port_event.h"

namespace zuz::cli {

long LoggerSession::WatchedPort::Read(std::uint8_t* buffer, std::size_t length,
                                      std::size_t* count) {
    const long result = port_.Read(buffer, length, count);
    if (result != 0 && failure == 0) failure = result;
    return result;
}

long LoggerSession::WatchedPort::Write(const std::uint8_t* data, std::size_t length) {
    const long result = port_.Write(data, length);
    if (result != 0 && failure == 0) failure = result;
    return result;
}

LoggerSession::LoggerSession(const LoggerOptions& options, const SessionConfig& config,
                             ILoggerPort& port, EventLoop& loop, const IClock& clock,
                             LoggerOutput& output, ILoggerSessionOwner& owner,
                             std::function<publish::IBusPublisher*()> publisher, bool waitForPort)
    : options_(options),
      port_(port),
      loop_(loop),
      clock_(clock),
      output_(output),
      owner_(owner),
      session_(*this, clock, config),
      publisher_(publisher),
      publisherFeed_(core_, std::move(publisher)),
      waitForPort_(waitForPort) {
    core_.SetPort(&watchedPort_);
    if (options_.debugFrames) core_.SetFrameTrace(&frameTrace_);
    core_.SetBusSettings({static_cast<std::uint8_t>(options_.channelCount), false});
    core_.SetPortName(options_.port);
    core_.SetSaveInterval(static_cast<std::uint8_t>(std::min(options_.saveInterval, 255u)));
    core_.SetReconnect(options_.reconnect);
    core_.SetPollPace({options_.pollFast, options_.pollIntervalMs});
    core_.SetKeepHistory(false);  // nothing here draws trends
    // Rows are written and synced on a thread of their own, so a slow disk never delays a
    // request; they are counted here once they are on the disk.
    if (const int fd = core_.StartRecordingThread(); fd >= 0)
        loop_.Watch(fd, [this](short) { core_.OnRecordingWritten(); });
    if (options_.recordPath && !options_.recordPath->empty())
        recordTarget_.emptyFile = EmptyRegularFileAt(*options_.recordPath);
    core_.SetRotation(options_.rotate);
    for (const AlarmOption& alarm : options_.alarms)
        core_.SetAlarmLimits(alarm.channel - 1, alarm.limits);
}

LoggerSession::~LoggerSession() {
    if (core_.Connected()) port_.Close();
}

bool LoggerSession::LoadSettings() {
    if (!options_.fixedAddresses) return true;
    if (!core_.LoadFixedAddresses()) return false;
    core_.SetBusSettings({core_.Bus().ChannelCount(), true});
    return true;
}

void LoggerSession::AddPublisher(publish::IBusPublisher& publisher) {
    session_.AddSink(publisherFeed_);
    session_.AddSink(publisher);
}

void LoggerSession::AddMetrics(std::shared_ptr<publish::BusMetrics> metrics) {
    metrics_ = std::move(metrics);
    session_.AddSink(*metrics_);
    PullMetrics(core_, *metrics_);
    loop_.StartTimer(session_.TimerId(kMetricsTimer), kMetricsPullMs);
}

bool LoggerSession::Connect() {
    session_.AddSink(output_);  // --print's readings; stale channels in JSON
    if (options_.summarySeconds != 0) session_.AddSink(summary_);
    if (options_.summarySeconds != 0) {
        summary_ = RunSummary(clock_.Now());
        summaryTimer_.Start(static_cast<long long>(options_.summarySeconds) * 1000);
    }
    if (core_.Connect(options_.baudRate)) {
        if (StatsSeconds() != 0) statsTimer_.Start(static_cast<long long>(StatsSeconds()) * 1000);
        return true;
    }
    if (!waitForPort_) {
        summaryTimer_.Stop();
        return false;
    }
    core_.ShowStatus("串口不可用，等待重试: " + options_.port, kWarning);
    loop_.StartTimer(session_.TimerId(kConnectRetryTimer), kConnectRetryMs);
    return true;
}

void LoggerSession::RetryConnect() {
    quiet_ = true;
    const bool connected = core_.Connect(options_.baudRate);
    quiet_ = false;
    if (!connected) return;
    loop_.StopTimer(session_.TimerId(kConnectRetryTimer));
    if (StatsSeconds() != 0) statsTimer_.Start(static_cast<long long>(StatsSeconds()) * 1000);
}

unsigned long long LoggerSession::StatsSeconds() const {
    if (options_.statsSeconds != 0) return options_.statsSeconds;
    return publisher_ && publisher_() ? kDefaultStatsSeconds : 0;
}

void LoggerSession::ShowStatistics(bool again, bool said) {
    const BusTrafficSnapshot figures = session_.Statistics();
    if (said) core_.ShowStatus(BusStatisticsText(figures));
    if (publish::IBusPublisher* publisher = publisher_ ? publisher_() : nullptr)
        publisher->PublishStatistics(figures, clock_.Now());
    if (again) statsTimer_.Start(static_cast<long long>(StatsSeconds()) * 1000);
}

void LoggerSession::ShowStatus(const StatusReport& report) {
    if (quiet_ && report.note.level == StatusLevel::Error) return;  // said at the first try
    summary_.Count(report);
    // With --summary, its line says how many rows were stored instead of a line per row.
    if (options_.summarySeconds != 0 && report.note.subject == StatusSubject::RowsStored) return;
    output_.Status(report);
}

void LoggerSession::ShowSummary() {
    const auto now = clock_.Now();
    output_.Summary(summary_.Take(now, core_.RecordCount()), now);
    summaryTimer_.Start(static_cast<long long>(options_.summarySeconds) * 1000);
}

void LoggerSession::ShowFoundInstruments() {
    const auto now = clock_.Now();
    const BusAddressTable& addresses = core_.Bus().AddressTable();
    for (unsigned i = 0; i < core_.Bus().FoundCount() && i < kMaxChannels; ++i)
        output_.Found(i + 1, addresses[i], core_.Channels()[i], now);
}

void LoggerSession::Finish() {
    // With --print, the replies that came after the next request: those that named their
    // instrument and went to its channel, and the long ones that were taken for the late answer
    // of the channel asked before and dropped. A busy machine or a slow line shows here.
    if (options_.printReadings && core_.Bus().RedirectedReplies() > 0)
        core_.ShowStatus(RedirectedRepliesText(core_.Bus().RedirectedReplies()));
    if (options_.printReadings && core_.Bus().DroppedLongReplies() > 0)
        core_.ShowStatus(DroppedRepliesText(core_.Bus().DroppedLongReplies()));
    // The figures of the whole run: said with --stats or --print (whoever watches the readings
    // wants to know how the bus carried them), published with --mqtt.
    const bool said = options_.statsSeconds != 0 || options_.printReadings;
    if (said || StatsSeconds() != 0) ShowStatistics(false, said);
}

bool LoggerSession::OnTimer(unsigned id) {
    if (!session_.OwnsTimer(id)) return false;
    turned_ = true;
    if (endedOnItsOwn_) return true;  // waits for its owner
    if (id == session_.TimerId(kConnectRetryTimer)) {
        RetryConnect();
        return true;
    }
    if (id == session_.TimerId(kSummaryTimer)) {
        if (summaryTimer_.Tick()) ShowSummary();
        return true;
    }
    if (id == session_.TimerId(kMetricsTimer)) {
        PullMetrics(core_, *metrics_);
        return true;
    }
    if (id == session_.TimerId(kStatsTimer)) {
        if (statsTimer_.Tick()) ShowStatistics(true, options_.statsSeconds != 0);
        return true;
    }
    if (id == session_.TimerId(kGiveUpTimer)) {
        if (!giveUp_.Tick()) return true;  // a limit beyond one run of the timer
        core_.ShowStatus("串口未能恢复，停止运行", kError);
        EndOnItsOwn(kExitFailure);
        return true;
    }
    // What arrived since the last tick is read now, before the tick's own request resets the
    // receiver: credited exactly as if it had been read on arrival (only ticks move the
    // rotation on), at one wake-up per request instead of two.
    if (portFd_ >= 0) {
        core_.OnPortEvent(kBytesArrived);
        CheckPort();
        // The port failed and the bus or the run ends: no tick on a lost port.
        if (loop_.Quitting() || endedOnItsOwn_) return true;
    }
    session_.OnTimer(id);
    CheckPort();
    return true;
}

void LoggerSession::EndOnItsOwn(int exitCode) {
    if (std::exchange(endedOnItsOwn_, true)) return;
    owner_.OnBusEnded(*this, exitCode);
}

void LoggerSession::EndAlone(const std::string& why) {
    if (std::exchange(endedAlone_, true)) return;
    core_.ShowStatus(why, kError);
    Finish();
    giveUp_.Stop();
    loop_.StopTimer(session_.TimerId(kConnectRetryTimer));
    Disconnect();
}

// The port is watched for a hang-up only; input is read at the ticks (see OnTimer). In fast
// polling it is watched for input too.
void LoggerSession::OnPortReady(short revents) {
    if (endedOnItsOwn_) {
        // Nothing more is read; a hang-up would be reported again and again until the end.
        loop_.Unwatch(portFd_);
        portFd_ = -1;
        return;
    }
    PortEvent event = kBytesArrived;
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // Reported for as long as the descriptor is open: stop listening now, once.
        loop_.Unwatch(portFd_);
        portFd_ = -1;
        event.gone = PortGoneReason::HungUp;
    }
    // Bytes that came before the port went are still read and credited; a port that has gone
    // ends up in OnPortLost.
    core_.OnPortEvent(event);
    CheckPort();
}

void LoggerSession::CheckPort() {
    if (watchedPort_.failure != 0 && core_.Connected())
        core_.PortLost(port_.ErrorText(watchedPort_.failure));
}

void LoggerSession::OnPortLost() {
    if (!options_.reconnect) {
        EndOnItsOwn(kExitFailure);
        return;
    }
    if (options_.giveUpAfterMs) giveUp_.Start(*options_.giveUpAfterMs);
}

long LoggerSession::OpenPort(const std::string& portName) {
    watchedPort_.failure = 0;
    const long result = port_.Open(portName);
    if (result == 0) {
        portFd_ = port_.Descriptor();
        // Fast polling reads each reply as it comes, which sends the next request; otherwise
        // replies wait for the next tick.
        loop_.Watch(
            portFd_, [this](short revents) { OnPortReady(revents); },
            options_.pollFast ? POLLIN : 0);
    }
    return result;
}

void LoggerSession::ClosePort() {
    if (portFd_ >= 0) loop_.Unwatch(portFd_);
    portFd_ = -1;
    port_.Close();
}

void LoggerSession::ShowMessage(const std::string& text, const std::string& caption,
                                MessageIcon icon) {
    // No one to click a box: the message goes to the log, marked with its caption.
    ShowStatus({clock_.Now(), "[" + caption + "] " + text,
                icon == MessageIcon::Warning ? kWarning : StatusNote{}});
}

void LoggerSession::OnFindingOver() {
    ShowFoundInstruments();
    if (!options_.recordPath || core_.SaveDataTicked()) return;
    // As a user ticking Save data now would: the box changes, then its handler runs.
    core_.SetSavePath(*options_.recordPath);
    SetSaveDataBox(true);
    core_.ToggleRecording(true);
    if (!core_.SaveDataTicked()) EndOnItsOwn(kExitFailure);  // refused; the status line says why
}

void LoggerSession::OnAlarmEvent(unsigned channel, const AlarmEvent& event) {
    publisherFeed_.OnAlarmEvent(channel, event);
    const std::string& unit = core_.Channels()[channel % kMaxChannels].UnitText();
    output_.Alarm(PublishedAlarmAfter(channel + 1, core_.Alarm(channel), event, unit),
                  AlarmEventWord(event.kind),
                  std::chrono::system_clock::time_point(std::chrono::milliseconds(event.atMs)),
                  AlarmEventText(channel + 1, event, unit));
    owner_.OnAlarmEvent(core_, channel, event);
}

}  // namespace zuz::cli

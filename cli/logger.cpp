#include "cli/logger.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/alarm_log.h"
#include "core/monitor_texts.h"
#include "protocol/port_event.h"
#include "publish/publish_texts.h"
#include "publish/publisher_from_settings.h"

namespace zuz::cli {
namespace {

void DrainEventFd(int fd) {
    std::uint64_t count = 0;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::optional<std::string> RecordPathProblem(const std::string& path) {
    if (path.empty()) return std::nullopt;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;  // missing: recording creates it
    const std::string named = "--record '" + path + "' ";
    if (S_ISDIR(st.st_mode)) return named + "is a directory";
    if (S_ISLNK(st.st_mode)) return named + "is a symbolic link; give the path of a new file";
    // A FIFO, /dev/null and the like would take rows that no file keeps.
    if (!S_ISREG(st.st_mode)) return named + "is not a regular file; give the path of a new file";
    if (st.st_size == 0) return std::nullopt;
    return named + "exists and is not empty; nothing was changed (choose a new path or 'auto')";
}

long Logger::WatchedPort::Read(std::uint8_t* buffer, std::size_t length, std::size_t* count) {
    const long result = port_.Read(buffer, length, count);
    if (result != 0 && failure == 0) failure = result;
    return result;
}

long Logger::WatchedPort::Write(const std::uint8_t* data, std::size_t length) {
    const long result = port_.Write(data, length);
    if (result != 0 && failure == 0) failure = result;
    return result;
}

Logger::Logger(const LoggerOptions& options, ILoggerPort& port, const IClock& clock,
               std::function<void(const std::string&)> writeLine, ServiceNotifier notifier)
    : options_(options),
      port_(port),
      clock_(clock),
      writeLine_(std::move(writeLine)),
      notifier_(std::move(notifier)),
      session_(*this, clock) {
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reopenFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    core_.SetPort(&watchedPort_);
    if (options_.debugFrames) core_.SetFrameTrace(&frameTrace_);
    core_.SetBusSettings({static_cast<std::uint8_t>(options_.channelCount), false});
    core_.SetPortName(options_.port);
    core_.SetSaveInterval(static_cast<std::uint8_t>(std::min(options_.saveInterval, 255u)));
    core_.SetReconnect(options_.reconnect);
    core_.SetKeepHistory(false);  // nothing here draws trends
    // Rows are written and synced on a thread of their own, so a slow disk never delays a
    // request; they are counted here once they are on the disk.
    if (const int fd = core_.StartRecordingThread(); fd >= 0)
        loop_.Watch(fd, [this](short) { core_.OnRecordingWritten(); });
    if (options_.recordPath && !options_.recordPath->empty())
        recordTarget_.emptyFile = EmptyRegularFileAt(*options_.recordPath);
    loop_.onTimer = [this](unsigned id) { OnTimer(id); };
    loop_.Watch(stopFd_, [this](short) {
        DrainEventFd(stopFd_);
        Stop(kExitOk);
    });
    loop_.Watch(reopenFd_, [this](short) {
        DrainEventFd(reopenFd_);
        core_.ReopenRecording();
    });
    core_.SetRotation(options_.rotate);
    for (const AlarmOption& alarm : options_.alarms)
        core_.SetAlarmLimits(alarm.channel - 1, alarm.limits);
    if (!options_.onAlarm.empty())
        alarmCommand_.emplace(options_.onAlarm, kAlarmCommandsAtOnce, kAlarmCommandTimeLimit,
                              publish::IsCredentialVariable);
}

Logger::~Logger() {
    if (core_.Connected()) port_.Close();
    if (stopFd_ >= 0) close(stopFd_);
    if (reopenFd_ >= 0) close(reopenFd_);
}

void Logger::WriteFromSignal(int fd) {
    const int savedErrno = errno;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
    errno = savedErrno;
}

int Logger::Run() {
    if (stopFd_ < 0 || reopenFd_ < 0) {
        writeLine_(FormatStatusLine(clock_.Now(), std::string("eventfd: ") + std::strerror(errno)));
        return kExitFailure;
    }
    if (options_.fixedAddresses) {
        // The window refuses the Fixed address box without the file; so do we, before connecting.
        if (!core_.LoadFixedAddresses()) return kExitFailure;
        core_.SetBusSettings({core_.Bus().ChannelCount(), true});
    }
    if (!options_.mqtt.url.empty() && !StartPublishing()) return kExitFailure;
    if (options_.printReadings) session_.AddSink(printer_);
    if (!core_.Connect(options_.baudRate)) return kExitFailure;
    Notify("READY=1");
    if (notifier_.watchdogMs != 0) {
        Notify("WATCHDOG=1");
        loop_.StartTimer(kWatchdogTimer, notifier_.watchdogMs);
    }

    if (options_.durationMs) duration_.Start(*options_.durationMs);
    loop_.Run();

    // With --print, the replies that came after the next request: those that named their
    // instrument and went to its channel, and the long ones that were taken for the late answer
    // of the channel asked before and dropped. A busy machine or a slow line shows here.
    if (options_.printReadings && core_.Bus().RedirectedReplies() > 0)
        core_.ShowStatus(RedirectedRepliesText(core_.Bus().RedirectedReplies()));
    if (options_.printReadings && core_.Bus().DroppedLongReplies() > 0)
        core_.ShowStatus(DroppedRepliesText(core_.Bus().DroppedLongReplies()));
    Notify("STOPPING=1");
    if (core_.Connected()) core_.Disconnect();
    duration_.Stop();
    loop_.StopTimer(kWatchdogTimer);
    if (publisher_) {
        publisher_->Stop();
        ShowPublisherTexts();
    }
    if (alarmCommand_) {
        loop_.StopTimer(kAlarmCommandTimer);
        ShowEndedAlarmCommands(
            alarmCommand_->EndAll(kAlarmCommandExitGrace, kAlarmCommandTermGrace));
        EndAlarmCommandsBusy();
    }
    return exitCode_.value_or(kExitOk);
}

bool Logger::StartPublishing() {
    std::string problem;
    publisher_ = publish::StartPublisher(options_.mqtt, &problem);
    if (!publisher_) {
        core_.ShowStatus(publish::SetupFailedText(problem));
        return false;
    }
    loop_.Watch(publisher_->NotifyFd(), [this](short) { ShowPublisherTexts(); });
    session_.AddSink(publisherFeed_);
    session_.AddSink(*publisher_);
    return true;
}

void Logger::ShowPublisherTexts() {
    for (const std::string& text : publisher_->TakeStatusTexts()) core_.ShowStatus(text);
}

void Logger::Stop(int exitCode) {
    if (!exitCode_) exitCode_ = exitCode;
    loop_.Quit();
}

void Logger::OnTimer(unsigned id) {
    if (id == kWatchdogTimer) {
        // Fed from the loop itself: a loop that hangs stops feeding, and systemd steps in.
        Notify("WATCHDOG=1");
        return;
    }
    if (id == kDurationTimer) {
        if (duration_.Tick()) Stop(kExitOk);
        return;
    }
    if (id == kAlarmCommandTimer) {
        ReapAlarmCommands();
        return;
    }
    if (id == kGiveUpTimer) {
        if (!giveUp_.Tick()) return;  // a limit beyond one run of the timer
        core_.ShowStatus("串口未能恢复，停止运行");
        Stop(kExitFailure);
        return;
    }
    // What arrived since the last tick is read now, before the tick's own request resets the
    // receiver: credited exactly as if it had been read on arrival (only ticks move the
    // rotation on), at one wake-up per request instead of two.
    if (portFd_ >= 0) {
        core_.OnPortEvent(kBytesArrived);
        CheckPort();
        if (loop_.Quitting()) return;  // the port failed: no tick on a lost port
    }
    session_.OnTimer(id);
    CheckPort();
}

// The port is watched for a hang-up only; input is read at the ticks (see OnTimer).
void Logger::OnPortReady(short revents) {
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

void Logger::CheckPort() {
    if (watchedPort_.failure != 0 && core_.Connected())
        core_.PortLost(port_.ErrorText(watchedPort_.failure));
}

void Logger::OnPortLost() {
    if (!options_.reconnect) {
        if (!exitCode_) Stop(kExitFailure);
        return;
    }
    if (options_.giveUpAfterMs) giveUp_.Start(*options_.giveUpAfterMs);
}

long Logger::OpenPort(const std::string& portName) {
    watchedPort_.failure = 0;
    const long result = port_.Open(portName);
    if (result == 0) {
        portFd_ = port_.Descriptor();
        loop_.Watch(
            portFd_, [this](short revents) { OnPortReady(revents); }, 0);
    }
    return result;
}

void Logger::ClosePort() {
    if (portFd_ >= 0) loop_.Unwatch(portFd_);
    portFd_ = -1;
    port_.Close();
}

void Logger::ShowMessage(const std::string& text, const std::string& caption,
                         MessageIcon /*icon*/) {
    // No one to click a box: the message goes to the log, marked with its caption.
    writeLine_(FormatStatusLine(clock_.Now(), "[" + caption + "] " + text));
}

void Logger::OnFindingOver() {
    if (!options_.recordPath || core_.SaveDataTicked()) return;
    // As a user ticking Save data now would: the box changes, then its handler runs.
    core_.SetSavePath(*options_.recordPath);
    SetSaveDataBox(true);
    core_.ToggleRecording(true);
    if (!core_.SaveDataTicked()) Stop(kExitFailure);  // refused; the status line says why
}

void Logger::OnAlarmEvent(unsigned channel, const AlarmEvent& event) {
    publisherFeed_.OnAlarmEvent(channel, event);
    if (!alarmCommand_) return;
    const ChannelReading& c = core_.Channels()[channel % kMaxChannels];
    const EnvironmentVars vars = {
        {"ZUZAVADI_ALARM_EVENT", AlarmEventWord(event.kind)},
        {"ZUZAVADI_ALARM_CHANNEL", std::to_string(channel + 1)},
        {"ZUZAVADI_ALARM_CAUSE", AlarmCauseWord(event.cause)},
        {"ZUZAVADI_ALARM_VALUE", AlarmValueText(event.value)},
        {"ZUZAVADI_ALARM_LIMIT", AlarmValueText(event.limit)},
        {"ZUZAVADI_ALARM_UNIT", c.UnitText()},
        {"ZUZAVADI_ALARM_TITLE", c.TitleText()},
        {"ZUZAVADI_ALARM_TIME", AlarmTimeText(event.atMs)},
        {"ZUZAVADI_ALARM_TEXT", AlarmEventText(channel + 1, event, c.UnitText())},
        {"ZUZAVADI_ALARM_LOG", core_.AlarmLogPath()},
    };
    const auto result = alarmCommand_->Start(vars, AlarmCommandRunner::Clock::now());
    switch (result.outcome) {
        case AlarmCommandRunner::Outcome::Started:
            alarmCommandFailure_.clear();
            break;
        case AlarmCommandRunner::Outcome::Busy:
            // A burst of alarms fills every place at once, and a place that comes free is taken
            // by the next event: said once, not at each event that finds no place.
            if (alarmCommandsSkipped_++ == 0)
                core_.ShowStatus("报警命令未执行: 已有" + std::to_string(kAlarmCommandsAtOnce) +
                                 "个在运行");
            break;
        case AlarmCommandRunner::Outcome::Failed: {
            // A command that cannot run is said once, not at every alarm, until one runs again.
            const std::string failure = "报警命令无法运行: " + alarmCommand_->Program() + " (" +
                                        std::strerror(result.error) + ")";
            if (failure != alarmCommandFailure_) core_.ShowStatus(failure);
            alarmCommandFailure_ = failure;
            break;
        }
    }
    if (alarmCommand_->Running() > 0 && !loop_.TimerRunning(kAlarmCommandTimer))
        loop_.StartTimer(kAlarmCommandTimer, kAlarmCommandReapMs);
}

void Logger::ReapAlarmCommands() {
    if (!alarmCommand_) return;
    ShowEndedAlarmCommands(alarmCommand_->Reap(AlarmCommandRunner::Clock::now()));
    if (alarmCommand_->Running() == 0) {
        loop_.StopTimer(kAlarmCommandTimer);
        EndAlarmCommandsBusy();
    }
}

void Logger::ShowEndedAlarmCommands(const std::vector<AlarmCommandRunner::Ended>& ended) {
    for (const AlarmCommandRunner::Ended& e : ended) {
        if (e.endedAtExit)
            core_.ShowStatus("报警命令随程序退出已终止: " + alarmCommand_->Program());
        else if (e.timedOut)
            core_.ShowStatus("报警命令超时已终止: " + alarmCommand_->Program());
        else if (e.status != 0)
            core_.ShowStatus("报警命令失败: " + alarmCommand_->Program() + " (退出码 " +
                             std::to_string(e.status) + ")");
    }
}

void Logger::EndAlarmCommandsBusy() {
    if (alarmCommandsSkipped_ > 1)
        core_.ShowStatus("报警命令未执行共" + std::to_string(alarmCommandsSkipped_) + "次");
    alarmCommandsSkipped_ = 0;
}

}  // namespace zuz::cli
